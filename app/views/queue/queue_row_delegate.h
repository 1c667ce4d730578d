#pragma once

#include <QStyledItemDelegate>

namespace tavro {

// Paints one queue entry: avatar letter, name, company and masked phone, and the "Call Lead"
// button ("Calling..." with a turning arc while that lead's call is being started). A click on
// the button reports callRequested; the row itself is not editable.
class QueueRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 68;

    explicit QueueRowDelegate(QObject *parent = nullptr);

    // Where the row's button is drawn inside the row's rectangle.
    static QRect buttonRect(const QRect &row, const QFont &font);
    // What the row's button reads.
    static QString buttonText(bool calling);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void callRequested(const QModelIndex &index);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
};

} // namespace tavro
