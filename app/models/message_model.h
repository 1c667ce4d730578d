#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace tavro {

// One SMS, WhatsApp or file message exchanged with a contact.
class MessageModel {
public:
    // The values of a message built in code (an optimistic local send); unset fields take the
    // defaults of a server record.
    struct Fields {
        qint64 id = 0;
        QString contactName = QStringLiteral("Direct Contact");
        QString phoneNumber;
        QString body;
        QDateTime timestamp;
        bool isOutgoing = false;
        QString status = QStringLiteral("delivered");
        std::optional<QString> errorMessage;
        QString channel = QStringLiteral("sms");
        std::optional<QString> attachmentName;
        qint64 threadId = 1;

        bool operator==(const Fields &other) const = default;
    };

    MessageModel();
    explicit MessageModel(const Fields &fields);

    // Fails (empty) when `id` or `thread_id` is present but not an integer, or when
    // `contact_name`, `phone_number`, `body`, `status` or `channel` is present but not text; null
    // counts as missing. `now` is the moment of decoding: the id (in milliseconds since the epoch)
    // and time of a record that has none. The services pass their settable clock.
    static std::optional<MessageModel> fromJson(
        const QJsonObject &json, const QDateTime &now = QDateTime::currentDateTime());
    // Anything but an object fails.
    static std::optional<MessageModel> fromJson(
        const QJsonValue &json, const QDateTime &now = QDateTime::currentDateTime());

    // Compact UTF-8 JSON with the keys in their fixed order; `error_message` and `attachment_name`
    // only when present.
    QByteArray toJson() const;

    qint64 id() const { return _fields.id; }
    QString contactName() const { return _fields.contactName; }
    QString phoneNumber() const { return _fields.phoneNumber; }
    QString body() const { return _fields.body; }
    QDateTime timestamp() const { return _fields.timestamp; }
    bool isOutgoing() const { return _fields.isOutgoing; }
    QString status() const { return _fields.status; }
    std::optional<QString> errorMessage() const { return _fields.errorMessage; }
    QString channel() const { return _fields.channel; }
    std::optional<QString> attachmentName() const { return _fields.attachmentName; }
    qint64 threadId() const { return _fields.threadId; }

    bool operator==(const MessageModel &other) const = default;

private:
    Fields _fields;
};

// The messages exchanged with one phone number, oldest first. Threads are told apart by the digits
// of their number; ids may repeat.
class ConversationThread {
public:
    struct Fields {
        qint64 id = 0;
        QString contactName;
        QString phoneNumber;
        QString lastMessage;
        QDateTime lastTimestamp;
        int unreadCount = 0;
        QList<MessageModel> messages;

        bool operator==(const Fields &other) const = default;
    };

    // What `copyWith` replaces; anything left unset keeps its value.
    struct Changes {
        std::optional<QString> contactName;
        std::optional<QString> phoneNumber;
        std::optional<QString> lastMessage;
        std::optional<QDateTime> lastTimestamp;
        std::optional<QList<MessageModel>> messages;
    };

    ConversationThread();
    explicit ConversationThread(const Fields &fields);

    // Keeps the id, takes each given value and always resets the unread count to 0.
    ConversationThread copyWith(const Changes &changes) const;

    qint64 id() const { return _fields.id; }
    QString contactName() const { return _fields.contactName; }
    QString phoneNumber() const { return _fields.phoneNumber; }
    QString lastMessage() const { return _fields.lastMessage; }
    QDateTime lastTimestamp() const { return _fields.lastTimestamp; }
    int unreadCount() const { return _fields.unreadCount; }
    QList<MessageModel> messages() const { return _fields.messages; }

    bool operator==(const ConversationThread &other) const = default;

private:
    Fields _fields;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::MessageModel)
Q_DECLARE_METATYPE(tavro::ConversationThread)
