/*
 * Paints each thread row by hand from the model's roles: a rounded highlight for a hovered or open
 * row with an accent bar on the open one, a focus outline, and a round avatar holding the initial.
 * It also draws the time at the top right, the name beside the avatar and a one-line preview
 * below. Every row has the same fixed height, whatever its text.
 */
#include "views/messages/thread_row_delegate.h"

#include "views/messages/thread_list_model.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tavro {

QSize ThreadRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width comes from the view and the height is always kRowHeight, so the view lays out rows
    // without measuring their text.
    return QSize(option.rect.width(), kRowHeight);
}

void ThreadRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The pen, brush, font and render hints change below, and restore puts the view's painter back
    // as it was.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const bool selected = index.data(ThreadListModel::SelectedRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    if (selected || hovered) {
        QPainterPath path;
        // Inset 6 pixels at the sides and 3 at the top and bottom, so two highlighted neighbours
        // would show a 6-pixel gap between them.
        path.addRoundedRect(QRectF(rect.adjusted(6, 3, -6, -3)), 10, 10);
        painter->fillPath(
            path, selected ? theme::color(theme::slate800) : theme::color(theme::nightCard));
        if (selected) {
            // A 3-pixel bar inset 14 pixels at the top and bottom: a row 72 pixels high gets a bar
            // 44 pixels tall.
            painter->fillRect(QRect(rect.left() + 6, rect.top() + 14, 3, rect.height() - 28),
                theme::color(theme::sky400));
        }
    }
    // The outline goes only on the focused row that is also the open one. It is drawn half a pixel
    // inside the highlight so the 1-pixel pen falls on whole pixels.
    if (option.state.testFlag(QStyle::State_HasFocus)
        && index.data(ThreadListModel::SelectedRole).toBool()) {
        painter->setPen(QPen(theme::color(theme::sky600), 1));
        painter->drawRoundedRect(
            QRectF(rect.adjusted(6, 3, -6, -3)).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

    // A 40-pixel circle, 18 pixels from the row's left edge and centred vertically.
    const QRect avatar(rect.left() + 18, rect.center().y() - 20, 40, 40);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme::color(selected ? theme::primary : theme::slate700));
    painter->drawEllipse(avatar);
    QFont font = option.font;
    font.setPixelSize(16);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(avatar, Qt::AlignCenter, index.data(ThreadListModel::InitialRole).toString());

    const int textLeft = avatar.right() + 12;
    const int textRight = rect.right() - 16;
    QFont small = option.font;
    small.setPixelSize(11);
    const QString time = index.data(ThreadListModel::TimeRole).toString();
    // The time is measured first and right-aligned to textRight, and the name gets the room that
    // is left.
    const int timeWidth = QFontMetrics(small).horizontalAdvance(time);
    painter->setFont(small);
    painter->setPen(theme::color(theme::slate400));
    const QRect timeRect(textRight - timeWidth, rect.top() + 14, timeWidth, 18);
    painter->drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter, time);

    QFont nameFont = option.font;
    nameFont.setPixelSize(14);
    nameFont.setBold(true);
    painter->setFont(nameFont);
    painter->setPen(Qt::white);
    // The name stops 8 pixels before the time: with textLeft 70 and a time starting at 250, it
    // gets 172 pixels and is elided to fit.
    const QRect nameRect(textLeft, rect.top() + 13, timeRect.left() - 8 - textLeft, 20);
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(nameFont).elidedText(
            index.data().toString(), Qt::ElideRight, nameRect.width()));

    QFont previewFont = option.font;
    previewFont.setPixelSize(12);
    painter->setFont(previewFont);
    painter->setPen(theme::color(theme::slate400));
    // The preview spans the full text width, because no time shares its line.
    const QRect previewRect(textLeft, rect.top() + 36, textRight - textLeft, 18);
    painter->drawText(previewRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(previewFont)
            .elidedText(index.data(ThreadListModel::PreviewRole).toString(), Qt::ElideRight,
                previewRect.width()));
    painter->restore();
}

} // namespace tavro
