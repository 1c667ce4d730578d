/*
 * Finds the Material Icons font once per process and turns each Icon into text or into a painted
 * QIcon. ensureLoaded first checks the installed font families and otherwise registers a font file
 * from a fixed list of paths. The outcome is kept in g_available, which every accessor reads.
 * glyph picks the icon's code point when the font is present and its fallback text otherwise, and
 * font sizes and icon drawing shrink the fallback so it fits the same box.
 */
#include "widgets/icon_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace tavro {

namespace {

// One row of the mapping: the code point drawn in the icon font, and a UTF-16 string that any font
// can draw.
struct IconEntry {
    char32_t codePoint;
    const char16_t *fallback;
};

// The switch has no default case, so an Icon value not listed here falls through to code point 0
// and a bullet.
IconEntry entryFor(Icon icon)
{
    switch (icon) {
    case Icon::Desktop:
        return { 0xE30C, u"▣" };
    case Icon::Visibility:
        return { 0xE8F4, u"◉" };
    case Icon::VisibilityOff:
        return { 0xE8F5, u"⊘" };
    case Icon::Lock:
        return { 0xE897, u"⚷" };
    case Icon::LockReset:
        return { 0xEADE, u"⟲" };
    case Icon::Email:
        return { 0xE0BE, u"✉" };
    case Icon::Phone:
        return { 0xE0CD, u"☎" };
    case Icon::PhoneInTalk:
        return { 0xE61D, u"☏" };
    case Icon::CallEnd:
        return { 0xE0B1, u"✆" };
    case Icon::PhoneDisabled:
        return { 0xE9CC, u"⊘" };
    case Icon::Smartphone:
        return { 0xE32C, u"▯" };
    case Icon::Car:
        return { 0xE531, u"🚗" };
    case Icon::Person:
        return { 0xE7FD, u"☺" };
    case Icon::Logout:
        return { 0xE9BA, u"⇥" };
    case Icon::Search:
        return { 0xE8B6, u"⚲" };
    case Icon::Refresh:
        return { 0xE5D5, u"⟳" };
    case Icon::CheckCircle:
        return { 0xE86C, u"✔" };
    case Icon::Error:
        return { 0xE000, u"✖" };
    case Icon::Info:
        return { 0xE88E, u"ℹ" };
    case Icon::Warning:
        return { 0xE002, u"⚠" };
    case Icon::Close:
        return { 0xE5CD, u"✕" };
    case Icon::Calendar:
        return { 0xE935, u"▦" };
    case Icon::Alarm:
        return { 0xE855, u"◔" };
    case Icon::Bluetooth:
        return { 0xE1A7, u"ʙ" };
    case Icon::BluetoothDisabled:
        return { 0xE1A9, u"⊘" };
    case Icon::Usb:
        return { 0xE1E0, u"⇌" };
    case Icon::Mic:
        return { 0xE029, u"●" };
    case Icon::MicOff:
        return { 0xE02B, u"○" };
    case Icon::Dialpad:
        return { 0xE0BC, u"⠿" };
    case Icon::Send:
        return { 0xE163, u"➤" };
    case Icon::PlayArrow:
        return { 0xE037, u"▶" };
    case Icon::AttachFile:
        return { 0xE226, u"⚭" };
    case Icon::Notifications:
        return { 0xE7F4, u"♪" };
    case Icon::Message:
        return { 0xE0C9, u"✉" };
    case Icon::Add:
        return { 0xE145, u"+" };
    case Icon::Delete:
        return { 0xE872, u"⌫" };
    case Icon::Edit:
        return { 0xE3C9, u"✎" };
    case Icon::Dashboard:
        return { 0xE871, u"▤" };
    case Icon::History:
        return { 0xE889, u"↺" };
    case Icon::Queue:
        return { 0xE03C, u"☰" };
    case Icon::Schedule:
        return { 0xE8B5, u"◷" };
    case Icon::Contacts:
        return { 0xE0BA, u"☷" };
    case Icon::Pin:
        return { 0xF045, u"#" };
    case Icon::Tag:
        return { 0xE54E, u"⌂" };
    }
    return { 0, u"•" };
}

const QString kFamily = QStringLiteral("Material Icons");
bool g_loaded = false;
bool g_available = false;

} // namespace

void IconFont::ensureLoaded()
{
    if (g_loaded || !qGuiApp)
        return;
    // The flag is set before the search, so a failed search is not repeated. Without a
    // QGuiApplication nothing is set, and a later call tries again.
    g_loaded = true;
    if (QFontDatabase::families().contains(kFamily)) {
        g_available = true;
        return;
    }
    // fontconfig may not index the package folder on every system; load the file directly.
    const QStringList candidates = {
        QStringLiteral(
            "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        QStringLiteral("/usr/local/share/fonts/MaterialIcons-Regular.ttf"),
    };
    for (const QString &path : candidates) {
        if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0) {
            // A file can register under a family with a different name, so availability is checked
            // against the family list again. If the family is still missing, the next path is
            // tried.
            g_available = QFontDatabase::families().contains(kFamily);
            if (g_available)
                return;
        }
    }
}

bool IconFont::available()
{
    ensureLoaded();
    return g_available;
}

QString IconFont::family()
{
    return available() ? kFamily : QString();
}

QFont IconFont::font(int pixelSize)
{
    // Without the icon font this is the default application font at the given pixel size, which
    // draws the fallback glyphs.
    QFont f = available() ? QFont(kFamily) : QFont();
    f.setPixelSize(pixelSize);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QString IconFont::glyph(Icon icon)
{
    return glyph(icon, available());
}

QString IconFont::glyph(Icon icon, bool fontAvailable)
{
    const IconEntry entry = entryFor(icon);
    if (fontAvailable) {
        // The char32_t code point is converted through UCS-4, which yields one or two UTF-16 units
        // as the value needs.
        const char32_t cp[] = { entry.codePoint };
        return QString::fromUcs4(cp, 1);
    }
    return QString::fromUtf16(entry.fallback);
}

QString IconFont::fallbackGlyph(Icon icon)
{
    return glyph(icon, false);
}

QIcon IconFont::icon(Icon icon, const QColor &colour, int pixelSize)
{
    // Drawn at twice the size so the icon stays sharp on scaled displays.
    const qreal ratio = qGuiApp ? qMax<qreal>(2.0, qGuiApp->devicePixelRatio()) : 2.0;
    // The ratio is never below 2. At a device ratio of 1.5, a 20-pixel icon is still a 40 by 40
    // pixmap; at ratio 3 it is 60 by 60.
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    // The fallback text glyph is drawn at three quarters of the box: 15 pixels for a 20-pixel
    // icon.
    painter.setFont(font(available() ? pixelSize : pixelSize * 3 / 4));
    // The rectangle is in logical pixels; the pixmap's device ratio scales the drawing to fill it.
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, glyph(icon));
    painter.end();
    return QIcon(pixmap);
}

} // namespace tavro
