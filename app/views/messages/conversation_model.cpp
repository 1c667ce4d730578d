/*
 * Holds the open conversation's messages for a list view and turns each message into one line of
 * text for display and screen readers. setMessages compares the new list with the one it holds. An
 * identical list does nothing, a list that only extends the old one becomes an insert of the new
 * tail rows, and anything else resets the model. data returns the whole message under MessageRole,
 * and a summary built from channelTag, shortTimeText and deliveryText under the display and
 * accessible roles.
 */
#include "views/messages/conversation_model.h"

#include "models/iso_date_time.h"
#include "views/messages/thread_list_model.h"

namespace tavro {

ConversationModel::ConversationModel(QObject *parent) : QAbstractListModel(parent) { }

void ConversationModel::setMessages(const QList<MessageModel> &messages)
{
    if (messages == _messages)
        return;
    const qsizetype old = _messages.size();
    // The list grew at its end only if it is longer and its first entries equal the held list. For
    // example, 10 held and 12 given with the same first 10 inserts rows 10 to 11.
    const bool grewAtEnd = messages.size() > old
        && std::equal(_messages.cbegin(), _messages.cend(), messages.cbegin());
    if (grewAtEnd) {
        beginInsertRows({}, int(old), int(messages.size() - 1));
        _messages = messages;
        endInsertRows();
        return;
    }
    // Shrinking, edited or reordered lists all land here, and a reset makes the view lose its
    // scroll position.
    beginResetModel();
    _messages = messages;
    endResetModel();
}

int ConversationModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_messages.size());
}

QString ConversationModel::channelTag(const QString &channel)
{
    if (channel == QLatin1String("whatsapp_business") || channel == QLatin1String("whatsapp"))
        return QStringLiteral("WA BIZ • ");
    if (channel == QLatin1String("file"))
        return QStringLiteral("FILE • ");
    // Any channel not matched above, an empty one included, is tagged as SMS.
    return QStringLiteral("SMS • ");
}

QString ConversationModel::deliveryText(const QString &status)
{
    if (status == QLatin1String("failed"))
        return QStringLiteral("Failed");
    if (status == QLatin1String("queued") || status == QLatin1String("pending"))
        return QStringLiteral("Queued");
    if (status == QLatin1String("dispatched"))
        return QStringLiteral("Opened on phone");
    // Any other status, an empty one included, reads as Sent.
    return QStringLiteral("Sent");
}

QVariant ConversationModel::data(const QModelIndex &index, int role) const
{
    // A row past the end returns an empty QVariant rather than reading out of range.
    if (!index.isValid() || index.row() >= _messages.size())
        return {};
    const MessageModel &message = _messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Incoming messages are spoken as from "Contact", and only outgoing ones add their
        // delivery state at the end.
        QString text = message.isOutgoing() ? QStringLiteral("You: ") : QStringLiteral("Contact: ");
        // A screen reader gets the start of a very long message, not all of it.
        text += message.body().left(500);
        const QString attachment = message.attachmentName().value_or(QString());
        if (!attachment.isEmpty())
            text += QStringLiteral(", 📎 ") + attachment;
        text += QStringLiteral(", ") + channelTag(message.channel())
            + shortTimeText(message.timestamp());
        if (message.isOutgoing())
            text += QStringLiteral(", ") + deliveryText(message.status());
        return text;
    }
    case MessageRole:
        return QVariant::fromValue(message);
    default:
        return {};
    }
}

} // namespace tavro
