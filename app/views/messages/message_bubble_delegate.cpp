/*
 * Measures and paints the chat bubbles of the conversation list. sizeHint and paint both call
 * _geometry, which sizes a bubble from the view width, the wrapped body layout from _body, the
 * attachment tag, the footer and any error. Both therefore derive the same geometry for a row, and
 * the painted content fits the height the list reserved. _body keeps laid-out bodies in a cache
 * keyed by the text's hash and the wrap width, and paint draws only the body lines that fall
 * inside the viewport.
 */
#include "views/messages/message_bubble_delegate.h"

#include "models/iso_date_time.h"
#include "models/message_model.h"
#include "views/messages/conversation_model.h"
#include "views/messages/thread_list_model.h"
#include "widgets/icon_font.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tavro {

namespace {

// These are the space inside a bubble on each side, the space above and below each row, the
// distance from the view's edge, and the gap between the stacked body, tag, footer and error
// blocks.
constexpr int kPadding = 12;
constexpr int kRowGap = 6;
constexpr int kSideMargin = 18;
constexpr int kLineGap = 4;
// Enough layouts for a long conversation at two widths; past it the oldest go together.
constexpr int kMaxCachedBodies = 6000;
// A bubble shows at most this much of a message: more is no message an agent reads in a bubble,
// and laying it out on every new width would stall the window.
constexpr int kBubbleChars = 4000;

// Incoming bubbles are slate whatever their channel. Outgoing ones take the channel's colour, and
// any unmatched channel falls to the SMS sky colour.
QRgb bubbleColour(const MessageModel &message)
{
    if (!message.isOutgoing())
        return theme::slate800;
    const QString channel = message.channel();
    if (channel == QLatin1String("whatsapp_business") || channel == QLatin1String("whatsapp"))
        return theme::green600;
    if (channel == QLatin1String("file"))
        return theme::amber600;
    return theme::sky600;
}

struct Mark {
    Icon icon;
    QColor colour;
};

// Gives the icon and colour shown beside an outgoing message's delivery text. The status cases are
// the same as in ConversationModel::deliveryText, so the icon and the words agree.
Mark deliveryMark(const QString &status)
{
    if (status == QLatin1String("failed"))
        return { Icon::Error, theme::color(theme::errorBorder) };
    if (status == QLatin1String("queued") || status == QLatin1String("pending"))
        return { Icon::Schedule, theme::color(theme::slate200) };
    if (status == QLatin1String("dispatched"))
        return { Icon::Send, theme::color(theme::slate200) };
    return { Icon::CheckCircle, theme::color(theme::successBorder) };
}

} // namespace

// Holds a body's wrapped layout with its widest line and total height, shared through shared_ptr
// between the cache and any Geometry that uses it.
struct MessageBubbleDelegate::Body {
    QTextLayout layout;
    QSizeF size;
};

// Everything paint needs for one bubble, with texts already elided to the inner width. The width
// and height exclude the row gap and the side margin.
struct MessageBubbleDelegate::Geometry {
    std::shared_ptr<Body> body;
    QString attachment;
    QString footer;
    QString error;
    int width = 0; // of the bubble
    int height = 0; // of the bubble
};

MessageBubbleDelegate::MessageBubbleDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view), _view(view)
{
    // The fonts are copies of the view's font at construction with fixed pixel sizes, so a later
    // change to the view's font does not reach them.
    _bodyFont = view->font();
    _bodyFont.setPixelSize(14);
    _smallFont = view->font();
    _smallFont.setPixelSize(11);
}

MessageBubbleDelegate::~MessageBubbleDelegate() = default;

std::shared_ptr<MessageBubbleDelegate::Body> MessageBubbleDelegate::_body(
    const QString &text, int width) const
{
    // The key holds the text's hash rather than the text itself. The same text at another width is
    // a separate entry, so resizing the view adds new layouts.
    const QPair<size_t, int> key(qHash(text), width);
    if (const auto found = _bodies.constFind(key); found != _bodies.cend())
        return found.value();
    // When the cache reaches its limit it is emptied at once rather than trimmed. Bodies still
    // held by a live Geometry stay valid through their shared_ptr.
    if (_bodies.size() >= kMaxCachedBodies)
        _bodies.clear();
    auto body = std::make_shared<Body>();
    QString shown = text;
    // Newlines become Unicode line separators, which QTextLayout treats as forced line breaks
    // inside one paragraph.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    body->layout.setText(shown);
    body->layout.setFont(_bodyFont);
    QTextOption option;
    // Text wraps at word boundaries, and a word longer than the width is broken anywhere, so no
    // line runs past the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    body->layout.setTextOption(option);
    body->layout.setCacheEnabled(true);
    qreal height = 0;
    qreal widest = 0;
    // Lines are stacked by hand. Each gets the full inner width and sits directly below the
    // previous one. The widest natural line becomes the body's width, so a short message gets a
    // narrow bubble.
    body->layout.beginLayout();
    for (QTextLine line = body->layout.createLine(); line.isValid();
         line = body->layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    body->layout.endLayout();
    // An empty text still yields a line with height, so its height is forced to zero. Callers then
    // skip the gap below the body.
    body->size = QSizeF(widest, text.isEmpty() ? 0 : height);
    _bodies.insert(key, body);
    return body;
}

MessageBubbleDelegate::Geometry MessageBubbleDelegate::_geometry(
    const MessageModel &message, int viewWidth) const
{
    Geometry geometry;
    // The bubble may use 78% of the view, capped at kMaxBubbleWidth and never below 160. A 600 px
    // view gives min(520, 468) = 468, so inner is 468 - 24 = 444.
    const int maxWidth = qMax(160, qMin(kMaxBubbleWidth, int(viewWidth * 0.78)));
    const int inner = maxWidth - 2 * kPadding;
    // Only the shown::block form of the body, limited by kBubbleChars, is laid out and cached.
    geometry.body = _body(shown::block(message.body(), kBubbleChars), inner);
    const QFontMetrics small(_smallFont);
    const QString attachment = message.attachmentName().value_or(QString());
    if (!attachment.isEmpty())
        geometry.attachment = small.elidedText(
            QStringLiteral("📎 ") + shown::line(attachment), Qt::ElideMiddle, inner);
    geometry.footer
        = ConversationModel::channelTag(message.channel()) + shortTimeText(message.timestamp());
    if (message.isOutgoing())
        geometry.footer
            += QStringLiteral("   ") + ConversationModel::deliveryText(message.status());
    // The error line exists only for outgoing messages whose status is failed, and an absent error
    // message leaves it empty and unshown.
    if (message.isOutgoing() && message.status() == QLatin1String("failed"))
        geometry.error = small.elidedText(
            shown::line(message.errorMessage().value_or(QString())), Qt::ElideRight, inner);

    int width = int(std::ceil(geometry.body->size.width()));
    int height = int(std::ceil(geometry.body->size.height()));
    // Outgoing footers reserve 18 px more for the delivery icon that paint draws left of the
    // status text.
    const int footerWidth
        = small.horizontalAdvance(geometry.footer) + (message.isOutgoing() ? 18 : 0);
    width = qMax(width, footerWidth);
    if (!geometry.attachment.isEmpty()) {
        width = qMax(width, small.horizontalAdvance(geometry.attachment));
        // The tag is 4 px taller than a small line, to match the rounded tag paint draws. The gap
        // above it is added only when a body sits there.
        height += (height > 0 ? kLineGap : 0) + small.height() + 4;
    }
    // The footer line is always counted. With no body and no tag it sits straight at the top.
    height += (height > 0 ? kLineGap : 0) + small.height();
    if (!geometry.error.isEmpty()) {
        width = qMax(width, small.horizontalAdvance(geometry.error));
        height += kLineGap + small.height();
    }
    // Content wider than inner is clamped to it. For example, a 30 px body and a 140 px footer
    // give 140 + 24 = 164 px.
    geometry.width = qMin(inner, width) + 2 * kPadding;
    // The 4 px taken off the padding pairs with paint starting the content 2 px above the top
    // padding.
    geometry.height = height + 2 * kPadding - 4;
    return geometry;
}

QSize MessageBubbleDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The width comes from the viewport while the view exists, the same source paint uses, so the
    // measured and painted bubbles match. A row gap is added above and below.
    const int viewWidth = _view ? _view->viewport()->width() : option.rect.width();
    const auto message = index.data(ConversationModel::MessageRole).value<MessageModel>();
    return QSize(viewWidth, _geometry(message, viewWidth).height + 2 * kRowGap);
}

void MessageBubbleDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto message = index.data(ConversationModel::MessageRole).value<MessageModel>();
    const int viewWidth = _view ? _view->viewport()->width() : option.rect.width();
    const Geometry geometry = _geometry(message, viewWidth);
    const QRect row = option.rect;
    // Outgoing bubbles sit against the right edge and incoming ones against the left, each
    // kSideMargin in.
    const int left = message.isOutgoing() ? row.right() - kSideMargin - geometry.width
                                          : row.left() + kSideMargin;
    const QRect bubble(left, row.top() + kRowGap, geometry.width, geometry.height);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(bubble), 14, 14);
    painter->fillPath(path, theme::color(bubbleColour(message)));
    // Only the focused row gets an outline, since the list shows no selection.
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        painter->setPen(QPen(theme::color(theme::sky400), 1.5));
        painter->drawPath(path);
    }

    // Only the lines inside the visible part of the viewport are drawn.
    const QRect visible = (_view ? _view->viewport()->rect() : row).intersected(bubble);
    const QPointF origin(bubble.left() + kPadding, bubble.top() + kPadding - 2);
    painter->setPen(Qt::white);
    const QTextLayout &layout = geometry.body->layout;
    const int lines = layout.lineCount();
    // Binary search finds the first line whose bottom reaches the visible top. Line positions rise
    // with the index, so every earlier line lies above the view.
    int low = 0;
    int high = lines;
    const qreal firstY = visible.top() - origin.y();
    while (low < high) {
        const int mid = (low + high) / 2;
        const QTextLine line = layout.lineAt(mid);
        if (line.y() + line.height() < firstY)
            low = mid + 1;
        else
            high = mid;
    }
    // Drawing stops at the first line that starts below the visible area.
    for (int i = low; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (origin.y() + line.y() > visible.bottom())
            break;
        line.draw(painter, origin);
    }

    // y follows the same stacking as _geometry: the body, a gap only when the body has height,
    // then the tag, the footer and the error.
    int y = int(origin.y() + std::ceil(geometry.body->size.height()));
    if (geometry.body->size.height() > 0)
        y += kLineGap;
    const QFontMetrics small(_smallFont);
    painter->setFont(_smallFont);
    if (!geometry.attachment.isEmpty()) {
        const QRect tag(int(origin.x()), y, small.horizontalAdvance(geometry.attachment) + 2,
            small.height() + 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0, 0, 0, 50));
        // The dark rounded backing extends 4 px past the text on each side.
        painter->drawRoundedRect(tag.adjusted(-4, 0, 4, 0), 6, 6);
        painter->setPen(Qt::white);
        painter->drawText(tag, Qt::AlignVCenter | Qt::AlignLeft, geometry.attachment);
        y += tag.height() + kLineGap;
    }

    // The footer is rebuilt without the delivery text, which is drawn separately, right-aligned,
    // in its status colour.
    QString footer
        = ConversationModel::channelTag(message.channel()) + shortTimeText(message.timestamp());
    painter->setPen(QColor(255, 255, 255, 190));
    QRect footerRect(int(origin.x()), y, geometry.width - 2 * kPadding, small.height());
    painter->drawText(footerRect, Qt::AlignVCenter | Qt::AlignLeft, footer);
    if (message.isOutgoing()) {
        const Mark mark = deliveryMark(message.status());
        const QString text = ConversationModel::deliveryText(message.status());
        const int textWidth = small.horizontalAdvance(text);
        // The status text ends at the footer's right edge, inside the bubble's padding.
        const QRect textRect(footerRect.right() - textWidth, y, textWidth + 1, small.height());
        painter->setPen(mark.colour);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignRight, text);
        painter->setFont(IconFont::font(12));
        // The icon box starts 16 px left of the status text and is 14 px wide, inside the 18 px
        // _geometry reserved.
        painter->drawText(QRect(textRect.left() - 16, y, 14, small.height()), Qt::AlignCenter,
            IconFont::glyph(mark.icon));
        painter->setFont(_smallFont);
    }
    y += small.height() + kLineGap;
    if (!geometry.error.isEmpty()) {
        painter->setPen(theme::color(theme::errorBorder));
        painter->drawText(QRect(int(origin.x()), y, geometry.width - 2 * kPadding, small.height()),
            Qt::AlignVCenter | Qt::AlignLeft, geometry.error);
    }
    // Restoring the painter undoes the antialiasing, pens, brush and fonts set above, leaving it
    // as the view handed it over.
    painter->restore();
}

} // namespace tavro
