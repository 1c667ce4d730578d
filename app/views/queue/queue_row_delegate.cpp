/*
 * Paints each queue row from the model's InitialRole, NameRole, DetailRole and CallingRole: a
 * background by selection and hover, a focus bar, the avatar, two text lines, the button and a
 * divider. buttonRect is shared by paint and editorEvent, so the clickable area is exactly the
 * drawn button. A left-button release inside it, on a row not already calling, emits callRequested
 * and is consumed. All other events go to the base class.
 */
#include "views/queue/queue_row_delegate.h"

#include "views/queue/queue_list_model.h"
#include "widgets/list_row_painting.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace tavro {

namespace {

// Inset from both row edges for the avatar, the button and the divider line.
constexpr int kSide = 20;
constexpr int kAvatar = 40;
constexpr int kButtonHeight = 34;

// The two rows differ only in label and in the last two flags, passed as !calling and calling.
rowpaint::RowButton callButton(bool calling)
{
    return { QueueRowDelegate::buttonText(calling), theme::color(theme::primary),
        rowpaint::ButtonLook::Filled, !calling, calling };
}

// Bold copy of the row font, used both to measure the button in buttonRect and to paint it, so the
// width matches the text drawn.
QFont buttonFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

} // namespace

QueueRowDelegate::QueueRowDelegate(QObject *parent) : QStyledItemDelegate(parent) { }

// Right-aligned with a kSide gap and centred vertically. Example: a row from x 0 to 399, top 0,
// height 68, with a button 110 wide, gives left 399 - 20 - 110 + 1 = 270 and top (68 - 34) / 2 =
// 17, so the button's right edge is 379, 20 px inside the row.
QRect QueueRowDelegate::buttonRect(const QRect &row, const QFont &font)
{
    // Wide enough for either label, so the button does not jump when the call starts.
    const QFont bold = buttonFont(font);
    const int width = qMax(rowpaint::buttonWidth(bold, callButton(false)),
        rowpaint::buttonWidth(bold, callButton(true)));
    return QRect(row.right() - kSide - width + 1, row.top() + (row.height() - kButtonHeight) / 2,
        width, kButtonHeight);
}

void QueueRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Saved and restored around the whole paint so the font and pen changes do not carry over to
    // the next row.
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->fillRect(row,
        selected ? theme::color(theme::infoBackground)
                 : (hovered ? theme::color(theme::slate50) : theme::color(theme::white)));
    // The 3 px primary bar marks the row that has both focus and selection.
    if (option.state & QStyle::State_HasFocus && selected) {
        painter->fillRect(
            QRect(row.left(), row.top(), 3, row.height()), theme::color(theme::primary));
    }

    const QRect avatar(
        row.left() + kSide, row.top() + (row.height() - kAvatar) / 2, kAvatar, kAvatar);
    rowpaint::paintAvatar(painter, avatar, index.data(QueueListModel::InitialRole).toString(),
        theme::color(theme::infoBackground), theme::color(theme::primary), option.font);

    const QRect button = buttonRect(row, option.font);
    const int textLeft = avatar.right() + 14;
    // The text column runs from 14 px past the avatar to 16 px before the button. Example: avatar
    // right 59 and button left 270 give textLeft 73 and textWidth 181; both lines are elided to
    // that width.
    const int textWidth = button.left() - 16 - textLeft;
    QFont nameFont = option.font;
    nameFont.setBold(true);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics detailMetrics(option.font);
    // Name line, 4 px gap and detail line form one block, centred vertically in the row.
    const int block = nameMetrics.height() + 4 + detailMetrics.height();
    const int top = row.top() + (row.height() - block) / 2;
    painter->setFont(nameFont);
    painter->setPen(theme::color(theme::slate900));
    painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        nameMetrics.elidedText(
            index.data(QueueListModel::NameRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(option.font);
    painter->setPen(theme::color(theme::slate500));
    painter->drawText(
        QRect(textLeft, top + nameMetrics.height() + 4, textWidth, detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(shown::fenced(index.data(QueueListModel::DetailRole).toString()),
            Qt::ElideRight, textWidth));

    rowpaint::paintButton(painter, button, buttonFont(option.font),
        callButton(index.data(QueueListModel::CallingRole).toBool()));

    // One-pixel divider on the row's last line, inset kSide on each side.
    painter->fillRect(QRect(row.left() + kSide, row.bottom(), row.width() - 2 * kSide, 1),
        theme::color(theme::slate200));
    painter->restore();
}

QString QueueRowDelegate::buttonText(bool calling)
{
    return calling ? QStringLiteral("Calling...") : QStringLiteral("Call Lead");
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Fixed height for every row, which fits the list's uniform item sizes.
    return QSize(option.rect.width(), kRowHeight);
}

bool QueueRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Acts on release only. The CallingRole check matches the view's own guard, so a click on a
    // row already calling falls through to the base class.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton
            && buttonRect(option.rect, option.font).contains(mouse->position().toPoint())
            && !index.data(QueueListModel::CallingRole).toBool()) {
            emit callRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace tavro
