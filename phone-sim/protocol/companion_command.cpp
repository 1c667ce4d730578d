/*
 * Turns the server's JSON text frames into typed commands and builds the phone's JSON report
 * frames. readCommand checks the size, parses the frame, then dispatches on "type" to small
 * readers that check every field through the id and text helpers. Any failed check makes the whole
 * frame yield nothing, never a partly filled command. Each report builder assembles a QJsonObject
 * and passes it through compact, so every outgoing frame is one line of JSON.
 */
#include "protocol/companion_command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace phonesim::companion {

namespace {

// 10^15 is below 2^53, so every accepted id is held exactly by the double that a JSON number is
// read into.
constexpr qint64 kMaxId = 1000000000000000LL;

// Accepts only a whole number from 1 to kMaxId: 42.0 gives 42, while the string "42", 3.5, 0, a
// negative, NaN or infinity gives nothing.
std::optional<qint64> id(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Checking the range before the cast keeps the conversion to qint64 inside its range.
    if (!std::isfinite(number) || std::floor(number) != number || number < 1
        || number > double(kMaxId))
        return std::nullopt;
    return qint64(number);
}

// An absent or null field is an error only when required and is otherwise an empty string; a
// present field of any other kind is always an error, so "text": null gives an empty body but
// "text": 5 rejects the frame.
std::optional<QString> text(const QJsonObject &object, const QString &key, bool required = true)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return required ? std::nullopt : std::optional<QString>(QString());
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// The phone dials what a dialer would: digits, +, * and #, nothing that could mean more.
bool isDialString(const QString &number)
{
    if (number.isEmpty() || number.size() > 40)
        return false;
    for (const QChar c : number) {
        // The < 128 test keeps out non-ASCII digits that QChar::isDigit also accepts.
        if (!(c.unicode() < 128 && (c.isDigit() || c == u'+' || c == u'*' || c == u'#')))
            return false;
    }
    return true;
}

std::optional<Command> readDial(const QJsonObject &object)
{
    Dial dial;
    const auto call = id(object, QStringLiteral("call_id"));
    const auto number = text(object, QStringLiteral("number"));
    if (!call || !number)
        return std::nullopt;
    // The server keeps numbers as the agent typed them; the phone takes their dial characters.
    QString digits;
    // Separators are dropped and any other character rejects the frame rather than being skipped:
    // "+1 (234) 56-78" becomes "+12345678", and "12a3" gives nothing.
    for (const QChar c : *number) {
        if (c.unicode() < 128 && (c.isDigit() || c == u'+' || c == u'*' || c == u'#'))
            digits.append(c);
        else if (c != u' ' && c != u'-' && c != u'(' && c != u')' && c != u'.' && c != u'/')
            return std::nullopt;
    }
    // Checked after stripping, so a number made only of separators such as "()" ends up empty and
    // is refused, and the 40-character cap applies to the kept characters.
    if (!isDialString(digits))
        return std::nullopt;
    dial.callId = *call;
    dial.number = digits;
    // Absent keeps the default slot 1; a present value must compare equal to 1 or 2, so null or
    // the string "2" rejects the frame.
    const QJsonValue slot = object.value(QStringLiteral("sim_slot"));
    if (!slot.isUndefined()) {
        if (slot != QJsonValue(1) && slot != QJsonValue(2))
            return std::nullopt;
        dial.simSlot = slot.toInt();
    }
    return Command(dial);
}

std::optional<Command> readSendMessage(const QJsonObject &object)
{
    SendMessage message;
    const auto messageId = id(object, QStringLiteral("message_id"));
    const auto channel = text(object, QStringLiteral("channel"));
    const auto phone = text(object, QStringLiteral("phone"));
    // Not required: a missing or null body becomes empty text.
    const auto body = text(object, QStringLiteral("text"), false);
    if (!messageId || !channel || !phone || !body)
        return std::nullopt;
    // Matching is exact, so "SMS" is refused.
    if (*channel != u"sms" && *channel != u"whatsapp_business" && *channel != u"file")
        return std::nullopt;
    message.messageId = *messageId;
    message.channel = *channel;
    message.phone = *phone;
    message.text = *body;
    const QJsonValue attachment = object.value(QStringLiteral("attachment"));
    // Null counts as absent and leaves attachmentPath empty, which means no file.
    if (!attachment.isUndefined() && !attachment.isNull()) {
        if (!attachment.isObject())
            return std::nullopt;
        const auto name = text(attachment.toObject(), QStringLiteral("name"), false);
        // The path is required and must be absolute: "/files/a.pdf" passes, while "files/a.pdf"
        // and "//other/a.pdf" fail; a missing name becomes empty.
        const auto path = text(attachment.toObject(), QStringLiteral("path"));
        // Only a path on the server that sent it: the token never goes to another host.
        if (!name || !path || !path->startsWith(u'/') || path->startsWith(QStringLiteral("//")))
            return std::nullopt;
        message.attachmentName = *name;
        message.attachmentPath = *path;
    }
    return Command(message);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The size is checked first, so oversized frames never reach the parser. A missing or non-string
// "type" reads as an empty string and matches no branch.
std::optional<Command> readCommand(const QByteArray &frame)
{
    if (frame.size() > kMaxFrameBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == u"welcome") {
        const auto device = text(object, QStringLiteral("device_id"), false);
        // A missing device_id still yields a Welcome, with an empty id.
        return device ? std::optional<Command>(Welcome { *device }) : std::nullopt;
    }
    if (type == u"dial")
        return readDial(object);
    if (type == u"hang_up") {
        const auto call = id(object, QStringLiteral("call_id"));
        return call ? std::optional<Command>(HangUp { *call }) : std::nullopt;
    }
    if (type == u"send_message")
        return readSendMessage(object);
    // Any other fields of a "replaced" frame are ignored.
    if (type == u"replaced")
        return Command(Replaced {});
    if (type == u"error") {
        const auto message = text(object, QStringLiteral("message"), false);
        return message ? std::optional<Command>(ServerError { *message }) : std::nullopt;
    }
    return std::nullopt;
}

QByteArray helloReport(const QString &deviceId, int battery)
{
    return compact({ { QStringLiteral("type"), QStringLiteral("hello") },
        { QStringLiteral("device_id"), deviceId }, { QStringLiteral("battery"), battery } });
}

QByteArray callStateReport(qint64 callId, CallReport state, qint64 durationSeconds)
{
    // Indexed by the enum's value, so this order must match Dialing, Active, Ended.
    const char *names[] = { "dialing", "active", "ended" };
    QJsonObject report { { QStringLiteral("type"), QStringLiteral("call_state") },
        { QStringLiteral("call_id"), callId },
        { QStringLiteral("state"), QString::fromLatin1(names[int(state)]) } };
    // duration_seconds is only added for Ended; for the other states the argument is ignored.
    if (state == CallReport::Ended)
        report.insert(QStringLiteral("duration_seconds"), durationSeconds);
    return compact(report);
}

QByteArray callLoggedReport(qint64 callId, qint64 durationSeconds)
{
    return compact({ { QStringLiteral("type"), QStringLiteral("call_logged") },
        { QStringLiteral("call_id"), callId },
        { QStringLiteral("duration_seconds"), durationSeconds } });
}

QByteArray messageStateReport(qint64 messageId, bool delivered, const QString &error)
{
    QJsonObject report { { QStringLiteral("type"), QStringLiteral("message_state") },
        { QStringLiteral("message_id"), messageId },
        { QStringLiteral("state"),
            delivered ? QStringLiteral("delivered") : QStringLiteral("failed") } };
    // The error text is only sent with "failed"; a delivered report drops it.
    if (!delivered)
        report.insert(QStringLiteral("error"), error);
    return compact(report);
}

} // namespace phonesim::companion
