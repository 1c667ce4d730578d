/*
 * Draws one notification as a card that paints itself and turns a click on its close square, or
 * Delete, Space, Return or Enter, into dismissClicked with the entry's id. The constructor works
 * out the colours, the glyph and the masked one-line texts once. resizeEvent turns them into
 * prepared static texts, elided for the current width, and paintEvent only draws what was
 * prepared. dismissRect is the one place the close square is defined, and painting, hover, clicks
 * and tooltips all use it, so they stay aligned.
 */
#include "views/notifications/notification_card.h"

#include "models/iso_date_time.h"
#include "models/lead_model.h"
#include "models/shown_values.h"
#include "views/notifications/notification_feed_model.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace tavro {

namespace {

// Gap between the widget's edge and the card's frame: 5px above and below, 6px on the right, none
// on the left.
constexpr int kOuterV = 5;
constexpr int kOuterRight = 6;

// Copies the base font with a pixel size and weight, so each text keeps the widget's family.
QFont sized(const QFont &base, int pixels, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

NotificationCard::NotificationCard(const PhoneNotificationModel &entry, QWidget *parent)
    : QWidget(parent), _entry(entry)
{
    setObjectName(QStringLiteral("notificationCard"));
    // The widget promises to cover every pixel itself, which is why paintEvent first fills the
    // whole rect with the page colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const NotificationFeedModel::Look look = NotificationFeedModel::lookOf(entry);
    _colour = look.colour;
    _border = entry.isRead() ? theme::color(theme::slate800) : look.colour;
    _glyph = IconFont::glyph(look.icon);
    // The feed's texts carry raw numbers ("Dialed <number>"); only masked ones reach the screen.
    // Bounded: a card shows one line of each.
    _app = shown::line(shownvalue::maskedText(entry.appName(), shown::kLineChars));
    _time = shortTimeText(entry.timestamp());
    _title = shown::line(shownvalue::maskedText(entry.title(), shown::kLineChars));
    // The body is cut to 2000 characters and masked, and only its first line is kept, at twice the
    // usual line length.
    _body = shown::line(shownvalue::maskedText(entry.body().left(2000), shown::kLineChars * 2)
                            .section(QLatin1Char('\n'), 0, 0),
        shown::kLineChars * 2);

    // Strong focus lets Tab or a click give the card the keyboard; the focused card gets a 2px sky
    // frame instead of its border colour.
    setFocusPolicy(Qt::StrongFocus);
    // Tracking makes move events arrive without a pressed button, which the hover highlight of the
    // close square needs.
    setMouseTracking(true);
    setAccessibleDescription(QStringLiteral("Dismiss: Delete"));
}

QStringList NotificationCard::shownTexts() const
{
    // Three entries, or four when there is a body.
    QStringList texts { _app, _time, _title };
    if (!_body.isEmpty())
        texts << _body;
    return texts;
}

void NotificationCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The view moves and sizes a row more than once as it places it; only a new width needs a
    // new layout.
    if (width() == _laidOutWidth)
        return;
    // _laidOutWidth starts at -1, so the first resize always lays the texts out.
    _laidOutWidth = width();
    _layoutTexts();
}

QRect NotificationCard::dismissRect() const
{
    // A 30x30 square 10px inside the frame's right edge and 8px below its top. For width 400 it
    // spans x 354–383, y 13–42.
    return QRect(width() - kOuterRight - 10 - 30, kOuterV + 8, 30, 30);
}

void NotificationCard::mouseMoveEvent(QMouseEvent *event)
{
    const bool over = dismissRect().contains(event->position().toPoint());
    // Repaints only the close square, and only when the hover state flips.
    if (over != _hoverDismiss) {
        _hoverDismiss = over;
        setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update(dismissRect());
    }
    QWidget::mouseMoveEvent(event);
}

void NotificationCard::leaveEvent(QEvent *event)
{
    // No move event follows the pointer leaving, so the highlight is cleared here.
    _hoverDismiss = false;
    update(dismissRect());
    QWidget::leaveEvent(event);
}

void NotificationCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The dismiss fires on release inside the square; other releases go on to QWidget.
    if (event->button() == Qt::LeftButton && dismissRect().contains(event->position().toPoint())) {
        emit dismissClicked(_entry.id());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NotificationCard::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Delete:
    // Space, Return and Enter act as Delete, so the focused card behaves like the close button.
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit dismissClicked(_entry.id());
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool NotificationCard::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // The tooltip is tied to the close square, so it appears only over it and hides once the
        // pointer leaves it. Everywhere else any tooltip is hidden, and the event counts as
        // handled.
        if (dismissRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Dismiss"), this, dismissRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void NotificationCard::_layoutTexts()
{
    _smallFont = sized(font(), 11, false);
    _appFont = sized(font(), 11, true);
    _titleFont = sized(font(), 14, true);
    _bodyFont = sized(font(), 12, false);
    // Text starts after the tile: 14px inset, the 40px tile, a 13px gap, so 67.
    const int left = 14 + 40 + 13;
    // For width 400: right is 344, the title and body get 277px, and with a 40px time the app name
    // gets 344 − 40 − 12 − 67 = 225px.
    const int right = dismissRect().x() - 10;
    _timeWidth = QFontMetrics(_smallFont).horizontalAdvance(_time);
    const auto prepared = [](const QString &text, const QFont &font) {
        QStaticText staticText(text);
        // Plain text, so markup in a notification is shown as written and not rendered as rich
        // text.
        staticText.setTextFormat(Qt::PlainText);
        staticText.prepare(QTransform(), font);
        return staticText;
    };
    _tileFont = IconFont::font(22);
    _closeFont = IconFont::font(18);
    _shownGlyph = prepared(_glyph, _tileFont);
    _shownClose = prepared(IconFont::glyph(Icon::Close), _closeFont);
    _shownTime = prepared(_time, _smallFont);
    // The app name is elided to leave the time 12px of room on the same line.
    _shownApp = prepared(
        QFontMetrics(_appFont).elidedText(_app, Qt::ElideRight, right - _timeWidth - 12 - left),
        _appFont);
    _shownTitle = prepared(
        QFontMetrics(_titleFont).elidedText(_title, Qt::ElideRight, right - left), _titleFont);
    _shownBody = prepared(
        QFontMetrics(_bodyFont).elidedText(_body, Qt::ElideRight, right - left), _bodyFont);
}

void NotificationCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), theme::color(theme::night));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card
        = QRectF(rect()).adjusted(0.5, kOuterV + 0.5, -kOuterRight - 0.5, -kOuterV - 0.5);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    painter.fillPath(path, theme::color(theme::nightCard));
    // The focus frame replaces the border colour, so the keyboard focus stays visible on read and
    // unread cards alike.
    painter.setPen(QPen(hasFocus() ? theme::color(theme::sky400) : _border, hasFocus() ? 2 : 1));
    painter.drawPath(path);

    // The close button: a cross, lit while the pointer is over it.
    const QRect close = dismissRect();
    if (_hoverDismiss) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(theme::slate800));
        painter.drawRoundedRect(close, 6, 6);
    }
    painter.setFont(_closeFont);
    painter.setPen(theme::color(_hoverDismiss ? theme::white : theme::slate400));
    const QSizeF closeSize = _shownClose.size();
    // The glyph is centred in the square from its prepared size; the 0.5 offsets the integer
    // centre of QRect.
    painter.drawStaticText(QPointF(close.center().x() + 0.5 - closeSize.width() / 2,
                               close.center().y() + 0.5 - closeSize.height() / 2),
        _shownClose);

    // The tile is centred vertically on the card, 14px in from its left.
    const QRect tile(int(card.left()) + 14, int(card.center().y()) - 20, 40, 40);
    QColor wash = _colour;
    wash.setAlpha(40);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(tile, 10, 10);
    painter.setFont(_tileFont);
    painter.setPen(_colour);
    const QSizeF glyphSize = _shownGlyph.size();
    painter.drawStaticText(QPointF(tile.center().x() + 0.5 - glyphSize.width() / 2,
                               tile.center().y() + 0.5 - glyphSize.height() / 2),
        _shownGlyph);

    const int left = tile.right() + 13;
    const int right = dismissRect().x() - 10;
    // Text rows start 9px under the frame: the app and time line, the title 18px lower, and the
    // body 41px lower.
    const int top = int(card.top()) + 9;
    painter.setFont(_smallFont);
    painter.setPen(theme::color(theme::slate400));
    // The time ends at the right text edge and is measured with _timeWidth, so it stays
    // right-aligned.
    painter.drawStaticText(right - _timeWidth, top, _shownTime);
    painter.setFont(_appFont);
    painter.setPen(_colour);
    painter.drawStaticText(left, top, _shownApp);
    painter.setFont(_titleFont);
    painter.setPen(Qt::white);
    painter.drawStaticText(left, top + 18, _shownTitle);
    if (!_body.isEmpty()) {
        painter.setFont(_bodyFont);
        painter.setPen(theme::color(theme::slate300));
        painter.drawStaticText(left, top + 41, _shownBody);
    }
}

} // namespace tavro
