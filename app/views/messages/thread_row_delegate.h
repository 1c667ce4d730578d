#pragma once

#include <QStyledItemDelegate>

namespace tavro {

// Paints a conversation row of the messages screen: the initial, the masked name, the time of the
// last message and its first line. The selected row is lit.
class ThreadRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 68;

    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
};

} // namespace tavro
