/*
 * Writes the messages table. insert adds a message and, when no thread is given, makes it the root
 * of its own thread. deliverDue turns due queued messages into delivered ones, and markDelivered
 * and markFailed apply the phone's reports. takeFromStandIn clears deliver_at so that deliverDue
 * skips the message.
 */
#include "stores/message_store.h"

namespace tavro::server {

std::optional<qint64> MessageStore::insert(const NewMessage &message)
{
    const std::optional<qint64> id = _db.insert(
        QStringLiteral("INSERT INTO messages (user_id, lead_id, thread_id, phone_number, "
                       "contact_name, body, channel, direction, status, error_message, "
                       "attachment_name, attachment_file, deliver_at, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { message.userId, message.leadId ? QVariant(*message.leadId) : sqlNull(), message.threadId,
            message.phoneNumber, message.contactName, message.body, message.channel,
            message.direction, message.status, textOrNull(message.errorMessage),
            textOrNull(message.attachmentName), textOrNull(message.attachmentFile),
            message.deliverAt ? QVariant(*message.deliverAt) : sqlNull(), message.createdAt });
    // Needs the new id, so it runs as a second statement. For example, message 57 with threadId 0
    // gets thread_id 57, and replies then pass 57.
    if (id && message.threadId == 0)
        _db.change(QStringLiteral("UPDATE messages SET thread_id = id WHERE id = ?"), { *id });
    return id;
}

void MessageStore::deliverDue(qint64 now)
{
    // Only queued messages whose deliver_at has passed are changed. Clearing deliver_at keeps the
    // row out of later runs.
    _db.change(
        QStringLiteral("UPDATE messages SET status = 'delivered', deliver_at = NULL "
                       "WHERE deliver_at IS NOT NULL AND deliver_at <= ? AND status = 'queued'"),
        { now });
}

bool MessageStore::markDelivered(qint64 userId, qint64 messageId)
{
    // The status guard leaves a message that is already delivered or failed as it is, and returns
    // false.
    return _db.change(QStringLiteral("UPDATE messages SET status = 'delivered', deliver_at = NULL "
                                     "WHERE id = ? AND user_id = ? AND status = 'queued'"),
               { messageId, userId })
        == 1;
}

bool MessageStore::markFailed(qint64 userId, qint64 messageId, const QString &error)
{
    // Stores the phone's error text and, like markDelivered, acts only on the agent's queued
    // message.
    return _db.change(QStringLiteral("UPDATE messages SET status = 'failed', error_message = ?, "
                                     "deliver_at = NULL "
                                     "WHERE id = ? AND user_id = ? AND status = 'queued'"),
               { error, messageId, userId })
        == 1;
}

void MessageStore::takeFromStandIn(qint64 messageId)
{
    // The status stays queued, so the message now waits for markDelivered or markFailed.
    _db.change(QStringLiteral("UPDATE messages SET deliver_at = NULL WHERE id = ?"), { messageId });
}

} // namespace tavro::server
