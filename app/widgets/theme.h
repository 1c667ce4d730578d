#pragma once

#include <QColor>
#include <QString>
#include <QtGui/qrgb.h>

// Every colour the screens paint with, as ARGB values. Screens name a colour by what it is here
// rather than repeating its number, so the palette changes in one place.
namespace tavro::theme {

// Brand and page colours.
inline constexpr QRgb primary = 0xFF2563EB;
inline constexpr QRgb primaryDark = 0xFF1D4ED8;
inline constexpr QRgb primaryLight = 0xFF3B82F6;
inline constexpr QRgb primarySoft = 0xFF60A5FA;
inline constexpr QRgb secondary = 0xFF0F172A;
inline constexpr QRgb surface = 0xFFF8FAFC;
inline constexpr QRgb white = 0xFFFFFFFF;

// Slate scale, darkest first; slate900 is the dark page, slate50 the light one.
inline constexpr QRgb slate900 = 0xFF0F172A;
inline constexpr QRgb slate800 = 0xFF1E293B;
inline constexpr QRgb slate700 = 0xFF334155;
inline constexpr QRgb slate600 = 0xFF475569;
inline constexpr QRgb slate500 = 0xFF64748B;
inline constexpr QRgb slate400 = 0xFF94A3B8;
inline constexpr QRgb slate300 = 0xFFCBD5E1;
inline constexpr QRgb slate200 = 0xFFE2E8F0;
inline constexpr QRgb slate100 = 0xFFF1F5F9;
inline constexpr QRgb slate50 = 0xFFF8FAFC;

// Dark workspace surfaces.
inline constexpr QRgb night = 0xFF0A0F1D;
inline constexpr QRgb nightCard = 0xFF131C31;
inline constexpr QRgb sidebarFooter = 0xFF090D16;

// Toast colours carry meaning: done, not done / warning, refused or failed, neutral.
inline constexpr QRgb toastGreen = 0xFF059669;
inline constexpr QRgb toastAmber = 0xFFD97706;
inline constexpr QRgb toastRed = 0xFFDC2626;
inline constexpr QRgb toastSlate = 0xFF64748B;

// Status and accent colours.
inline constexpr QRgb green600 = 0xFF059669;
inline constexpr QRgb green500 = 0xFF10B981;
inline constexpr QRgb green700 = 0xFF047857;
inline constexpr QRgb green800 = 0xFF065F46;
inline constexpr QRgb amber600 = 0xFFD97706;
inline constexpr QRgb amber500 = 0xFFF59E0B;
inline constexpr QRgb amber700 = 0xFFB45309;
inline constexpr QRgb red600 = 0xFFDC2626;
inline constexpr QRgb red500 = 0xFFEF4444;
inline constexpr QRgb red700 = 0xFFB91C1C;
inline constexpr QRgb red800 = 0xFF991B1B;
inline constexpr QRgb sky600 = 0xFF0284C7;
inline constexpr QRgb sky700 = 0xFF0369A1;
inline constexpr QRgb sky400 = 0xFF38BDF8;
inline constexpr QRgb blue800 = 0xFF1E40AF;
inline constexpr QRgb teal700 = 0xFF0F766E;
inline constexpr QRgb deepOrange = 0xFFFF5722;
inline constexpr QRgb violet500 = 0xFF8B5CF6;
inline constexpr QRgb violet600 = 0xFF7C3AED;
inline constexpr QRgb whatsApp = 0xFF25D366;

// Notice boxes: background, border, text.
inline constexpr QRgb errorBackground = 0xFFFEE2E2;
inline constexpr QRgb errorBorder = 0xFFFCA5A5;
inline constexpr QRgb errorText = 0xFFB91C1C;
inline constexpr QRgb infoBackground = 0xFFEFF6FF;
inline constexpr QRgb infoBorder = 0xFF93C5FD;
inline constexpr QRgb infoText = 0xFF1E40AF;
inline constexpr QRgb successBackground = 0xFFECFDF5;
inline constexpr QRgb successBorder = 0xFFA7F3D0;
inline constexpr QRgb successText = 0xFF047857;
inline constexpr QRgb softErrorBackground = 0xFFFEF2F2;
inline constexpr QRgb softErrorBorder = 0xFFFECACA;
inline constexpr QRgb softErrorText = 0xFFDC2626;
inline constexpr QRgb warningBackground = 0xFFFEF3C7;
inline constexpr QRgb warningBorder = 0xFFFCD34D;
inline constexpr QRgb warningText = 0xFFB45309;
inline constexpr QRgb skyBackground = 0xFFF0F9FF;
inline constexpr QRgb skyBorder = 0xFFBAE6FD;

// QColor(QRgb) drops the alpha channel; this keeps it.
inline QColor color(QRgb argb)
{
    return QColor::fromRgba(argb);
}

// A colour as style sheet text: "#rrggbb" when opaque, else "rgba(r, g, b, a)".
QString css(const QColor &colour);
inline QString css(QRgb argb)
{
    return css(color(argb));
}

// The same colour at another opacity (0..255), for tinted backgrounds behind coloured text.
QColor withAlpha(QRgb argb, int alpha);

} // namespace tavro::theme
