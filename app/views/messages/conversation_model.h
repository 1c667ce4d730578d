#pragma once

#include "models/message_model.h"

#include <QAbstractListModel>
#include <QList>

namespace tavro {

// The messages of the open conversation, oldest first. A list that only grew at its end is taken
// as new rows, so the view keeps its place while messages arrive.
class ConversationModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { MessageRole = Qt::UserRole + 1 };

    explicit ConversationModel(QObject *parent = nullptr);

    void setMessages(const QList<MessageModel> &messages);
    const QList<MessageModel> &messages() const { return _messages; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // What the footer of a bubble says about the channel ("SMS • ") and, for outgoing messages,
    // the delivery ("Queued").
    static QString channelTag(const QString &channel);
    static QString deliveryText(const QString &status);

private:
    QList<MessageModel> _messages;
};

} // namespace tavro
