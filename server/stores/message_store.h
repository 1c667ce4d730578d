#pragma once

#include "storage/database.h"

#include <optional>

namespace tavro::server {

struct NewMessage {
    qint64 userId = 0;
    std::optional<qint64> leadId;
    qint64 threadId = 0; // 0: the message starts its own thread
    QString phoneNumber, contactName, body, channel;
    QString direction = QStringLiteral("outbound");
    QString status = QStringLiteral("queued");
    QString errorMessage, attachmentName, attachmentFile; // empty: none
    std::optional<qint64> deliverAt; // when the phone reports it delivered
    qint64 createdAt = 0;
};

// The one place that writes the messages table (message routes, the relay, demo threads).
class MessageStore {
public:
    explicit MessageStore(Database &db) : _db(db) { }

    std::optional<qint64> insert(const NewMessage &message);
    void deliverDue(qint64 now);
    // What the agent's phone reported about one of the agent's queued messages; false when there
    // is no such queued message.
    bool markDelivered(qint64 userId, qint64 messageId);
    bool markFailed(qint64 userId, qint64 messageId, const QString &error);
    // Handed to a connected phone: the stand-in relay's delivery step no longer applies.
    void takeFromStandIn(qint64 messageId);

private:
    Database &_db;
};

} // namespace tavro::server
