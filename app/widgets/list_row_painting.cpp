/*
 * Paints parts of list rows directly with a QPainter: buttons with an optional busy spinner, round
 * avatars with a letter, and pill-shaped chips. The width functions match the painting functions,
 * so a caller can lay out a row with buttonWidth and chipWidth before painting into the resulting
 * rects. Boxes and text go through QPixmapCache, keyed on every input that changes the pixels,
 * including the device pixel ratio. Rows drawn again with the same look therefore reuse one
 * pixmap.
 */
#include "widgets/list_row_painting.h"

#include "widgets/theme.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace tavro::rowpaint {

namespace {
constexpr int kPadding = 12;
constexpr int kSpinner = 12;
} // namespace

int buttonWidth(const QFont &font, const RowButton &button)
{
    const int text = QFontMetrics(font).horizontalAdvance(button.text);
    // The width is the text plus 12 pixels on each side, plus a 12-pixel spinner and a 6-pixel gap
    // while busy. Text 60 pixels wide gives 84 when idle and 102 when busy.
    return text + 2 * kPadding + (button.busy ? kSpinner + 6 : 0);
}

void paintButton(QPainter *painter, const QRect &rect, const QFont &font, const RowButton &button)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor colour = button.colour;
    if (!button.enabled)
        colour = theme::withAlpha(colour.rgba(), 140);
    QColor textColour = colour;
    switch (button.look) {
    case ButtonLook::Filled:
        drawCachedBox(painter, rect, 8, colour);
        textColour = Qt::white;
        break;
    case ButtonLook::Outlined:
        // Outlined uses a faint fill of the same colour at alpha 18, with a 1-pixel border in the
        // full colour.
        drawCachedBox(painter, rect, 8, theme::withAlpha(colour.rgba(), 18), colour);
        break;
    // Link draws no box, only text in the button colour.
    case ButtonLook::Link:
        break;
    }
    painter->setFont(font);
    painter->setPen(textColour);
    QRect textRect = rect;
    if (button.busy) {
        // total is the spinner, the gap and the text, and centring it keeps them together in the
        // middle of the rect. With text 60 pixels wide, total is 78, so in a 120-wide rect the
        // spinner starts 21 pixels in.
        const int total = buttonWidth(font, button) - 2 * kPadding;
        const int left = rect.left() + (rect.width() - total) / 2;
        const QRect arc(left, rect.center().y() - kSpinner / 2, kSpinner, kSpinner);
        painter->setPen(QPen(textColour, 2, Qt::SolidLine, Qt::RoundCap));
        // The arc's start follows the wall clock, so a repaint shows it turned.
        const int start = int((QDateTime::currentMSecsSinceEpoch() / 4) % 360) * 16;
        painter->drawArc(arc, start, 270 * 16);
        painter->setPen(textColour);
        // The text starts 6 pixels to the right of the spinner and is left-aligned, so the pair
        // stays together.
        textRect.setLeft(arc.right() + 6);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, button.text);
    } else {
        painter->drawText(textRect, Qt::AlignCenter, button.text);
    }
    painter->restore();
}

void paintAvatar(QPainter *painter, const QRect &rect, const QString &letter, const QColor &fill,
    const QColor &text, const QFont &font)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(rect);
    QFont bold = font;
    bold.setBold(true);
    // The letter is two fifths of the avatar's height: 16 pixels in a 40-pixel circle.
    bold.setPixelSize(rect.height() * 2 / 5);
    painter->setFont(bold);
    painter->setPen(text);
    painter->drawText(rect, Qt::AlignCenter, letter);
    painter->restore();
}

int chipWidth(const QFont &font, const QString &text)
{
    // Adds 8 pixels on each side of the text, which paintChip then centres.
    return QFontMetrics(font).horizontalAdvance(text) + 16;
}

void paintChip(QPainter *painter, const QRect &rect, const QFont &font, const QString &text,
    const QColor &colour)
{
    const int height = rect.height();
    // A radius of half the height gives fully round ends. The fill, at alpha 28, and the border,
    // at alpha 90, take the chip's colour.
    drawCachedBox(painter, rect, height / 2.0, theme::withAlpha(colour.rgba(), 28),
        theme::withAlpha(colour.rgba(), 90));
    drawCachedText(painter, rect, Qt::AlignCenter, text, font, colour);
}

void drawCachedText(QPainter *painter, const QRect &rect, int flags, const QString &text,
    const QFont &font, const QColor &colour)
{
    if (rect.isEmpty() || text.isEmpty())
        return;
    // With no paint device the ratio falls back to 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The key holds the text, font, colour, size, flags and ratio, so any change makes a new
    // pixmap. If the cache has evicted an entry, the pixmap is simply drawn again.
    const QString key = QStringLiteral("tavro-row-text|%1|%2|%3|%4x%5|%6|%7")
                            .arg(text, font.key(), colour.name(QColor::HexArgb))
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(flags)
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // The pixmap has the physical size: a 100×20 rect at ratio 2 gives a 200×40 pixmap. It is
        // then marked with the ratio, so it draws back at 100×20.
        pixmap = QPixmap((QSizeF(rect.size()) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter writer(&pixmap);
        writer.setRenderHint(QPainter::TextAntialiasing);
        writer.setFont(font);
        writer.setPen(colour);
        // Drawn at the pixmap's origin; the caller's position is applied when the pixmap is
        // placed.
        writer.drawText(QRect(QPoint(0, 0), rect.size()), flags, text);
        writer.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter->drawPixmap(rect.topLeft(), pixmap);
}

void drawCachedBox(QPainter *painter, const QRect &rect, qreal radius, const QColor &fill,
    const QColor &border, bool ellipse)
{
    if (rect.isEmpty())
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // An invalid border gives an empty part in the key, which stays distinct from any named
    // colour.
    const QString key = QStringLiteral("tavro-row-box|%1x%2|%3|%4|%5|%6|%7")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(fill.name(QColor::HexArgb),
                                border.isValid() ? border.name(QColor::HexArgb) : QString())
                            .arg(int(ellipse))
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap((QSizeF(rect.size()) * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter writer(&pixmap);
        writer.setRenderHint(QPainter::Antialiasing);
        writer.setBrush(fill);
        QRectF shape(QPointF(0, 0), QSizeF(rect.size()));
        if (border.isValid()) {
            writer.setPen(QPen(border, 1));
            // The shape is inset by half a pixel, so the 1-pixel pen lies wholly inside the pixmap
            // instead of being half cut off at its edges.
            shape.adjust(0.5, 0.5, -0.5, -0.5);
        } else {
            writer.setPen(Qt::NoPen);
        }
        // An ellipse ignores the radius, which still takes part in the key.
        if (ellipse)
            writer.drawEllipse(shape);
        else
            writer.drawRoundedRect(shape, radius, radius);
        writer.end();
        QPixmapCache::insert(key, pixmap);
    }
    painter->drawPixmap(rect.topLeft(), pixmap);
}

} // namespace tavro::rowpaint
