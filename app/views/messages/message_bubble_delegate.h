#pragma once

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <memory>

class QAbstractItemView;
class QTextLayout;

namespace tavro {

class MessageModel;

// Paints one message as a chat bubble: outgoing on the right in its channel's colour, incoming on
// the left in slate, with the attachment tag, the footer and a failed message's error. A body's
// wrapped layout is worked out once per text and width and kept, and only its lines on screen are
// drawn, so a very long message costs one layout, not one per frame.
class MessageBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxBubbleWidth = 520;

    explicit MessageBubbleDelegate(QAbstractItemView *view);
    ~MessageBubbleDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    struct Body;
    struct Geometry;
    Geometry _geometry(const MessageModel &message, int viewWidth) const;
    std::shared_ptr<Body> _body(const QString &text, int width) const;

    QPointer<QAbstractItemView> _view;
    QFont _bodyFont;
    QFont _smallFont;
    mutable QHash<QPair<size_t, int>, std::shared_ptr<Body>> _bodies;
};

} // namespace tavro
