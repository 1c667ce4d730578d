/*
 * Decodes chat messages from server JSON, writes them back as ordered JSON, and derives updated
 * conversation threads. fromJson refuses the whole record when a typed field has the wrong type,
 * but fills missing fields from defaults and from the caller's `now`. toJson emits keys in a fixed
 * order and leaves out absent optional text. copyWith builds a new thread from an existing one
 * plus only the changes that are set.
 */
#include "models/message_model.h"

#include "models/iso_date_time.h"
#include "models/json_fields.h"

namespace tavro {

MessageModel::MessageModel() = default;

MessageModel::MessageModel(const Fields &fields) : _fields(fields) { }

std::optional<MessageModel> MessageModel::fromJson(const QJsonValue &json, const QDateTime &now)
{
    // A value that is not an object, such as a string in an array, gives no message rather than an
    // empty one.
    if (!json.isObject())
        return std::nullopt;
    return fromJson(json.toObject(), now);
}

std::optional<MessageModel> MessageModel::fromJson(const QJsonObject &json, const QDateTime &now)
{
    const TypedField<qint64> id = integerField(json, u"id");
    const TypedField<qint64> threadId = integerField(json, u"thread_id");
    const TypedField<QString> contactName = textField(json, u"contact_name");
    const TypedField<QString> phoneNumber = textField(json, u"phone_number");
    const TypedField<QString> body = textField(json, u"body");
    const TypedField<QString> status = textField(json, u"status");
    const TypedField<QString> channel = textField(json, u"channel");
    // A single field of the wrong type, such as an id sent as "12", rejects the whole message.
    if (id.invalid || threadId.invalid || contactName.invalid || phoneNumber.invalid || body.invalid
        || status.invalid || channel.invalid)
        return std::nullopt;

    Fields fields;
    // A missing id takes the decoding time in epoch milliseconds, so two messages without an id
    // decoded with the same `now` get equal ids.
    fields.id = id.value.value_or(now.toMSecsSinceEpoch());
    if (contactName.value)
        fields.contactName = *contactName.value;
    fields.phoneNumber = phoneNumber.value.value_or(QString());
    fields.body = body.value.value_or(QString());
    // Lenient: whatever the server put there, a time that does not read becomes the decoding time.
    const std::optional<QString> timestamp = jsonText(json.value(u"timestamp"));
    fields.timestamp = (timestamp ? parseIsoDateTime(*timestamp) : std::nullopt).value_or(now);
    // Only the JSON literal true; "true" and 1 are not outgoing.
    fields.isOutgoing = json.value(u"is_outgoing") == QJsonValue(true);
    if (status.value)
        fields.status = *status.value;
    // error_message and attachment_name accept any value in text form, so the number 404 becomes
    // "404"; null or missing leaves them absent.
    fields.errorMessage = jsonText(json.value(u"error_message"));
    if (channel.value)
        fields.channel = *channel.value;
    fields.attachmentName = jsonText(json.value(u"attachment_name"));
    if (threadId.value)
        fields.threadId = *threadId.value;
    return MessageModel(fields);
}

QByteArray MessageModel::toJson() const
{
    QList<QPair<QString, QJsonValue>> out {
        { QStringLiteral("id"), _fields.id },
        { QStringLiteral("contact_name"), _fields.contactName },
        { QStringLiteral("phone_number"), _fields.phoneNumber },
        { QStringLiteral("body"), _fields.body },
        { QStringLiteral("timestamp"), toIsoString(_fields.timestamp) },
        { QStringLiteral("is_outgoing"), _fields.isOutgoing },
        { QStringLiteral("status"), _fields.status },
    };
    // Optional fields are written only when present, so a round trip through fromJson keeps them
    // absent.
    if (_fields.errorMessage)
        out.append({ QStringLiteral("error_message"), *_fields.errorMessage });
    out.append({ QStringLiteral("channel"), _fields.channel });
    if (_fields.attachmentName)
        out.append({ QStringLiteral("attachment_name"), *_fields.attachmentName });
    out.append({ QStringLiteral("thread_id"), _fields.threadId });
    return orderedJsonObject(out);
}

ConversationThread::ConversationThread() = default;

ConversationThread::ConversationThread(const Fields &fields) : _fields(fields) { }

ConversationThread ConversationThread::copyWith(const Changes &changes) const
{
    Fields fields = _fields;
    if (changes.contactName)
        fields.contactName = *changes.contactName;
    if (changes.phoneNumber)
        fields.phoneNumber = *changes.phoneNumber;
    if (changes.lastMessage)
        fields.lastMessage = *changes.lastMessage;
    if (changes.lastTimestamp)
        fields.lastTimestamp = *changes.lastTimestamp;
    if (changes.messages)
        fields.messages = *changes.messages;
    // Every copy resets the unread count to zero, whatever changes are given.
    fields.unreadCount = 0;
    return ConversationThread(fields);
}

} // namespace tavro
