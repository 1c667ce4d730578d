/*
 * Turns one WebSocket frame from the companion phone into a typed report, and builds the JSON
 * commands the server sends back. readReport checks the frame's size, parses it as one JSON object
 * and picks a reader by its "type"; each reader checks its fields and returns either a Report or a
 * refusal reason in words, never both. Numbers are taken only when whole and inside a fixed range.
 * Text kept from the phone must not hold control, format or surrogate characters. Each outgoing
 * builder writes one compact JSON object through JsonWriter, except replacedMessage, which is a
 * fixed literal.
 */
#include "relay/companion_protocol.h"

#include "base/json_writer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tavro::server::companion {

namespace {

// Upper bound for call and message ids: 10^15 stays below 2^53, so every accepted id is exactly
// representable as the double that a JSON number arrives as.
constexpr qint64 kMaxId = 1000000000000000LL;
// A reported duration may be at most one day: 24 * 3600 = 86400 seconds.
constexpr qint64 kMaxDurationSeconds = 24 * 3600;
// Failure text from the phone is cut to this many UTF-16 units, after filtering and trimming.
constexpr int kMaxErrorLength = 500;

// The refusal form of ReadReport: no report, only the reason.
ReadReport refused(const QString &why)
{
    return ReadReport { std::nullopt, why };
}

// A whole number within [min, max]; JSON numbers arrive as doubles.
std::optional<qint64> wholeNumber(
    const QJsonObject &object, const QString &key, qint64 min, qint64 max)
{
    // A missing key gives an undefined value, so a missing key and a wrong type both end as
    // nullopt; callers that allow absence check contains() first.
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // NaN and infinities are rejected before any comparison, then fractions and out-of-range
    // values: 42.5 fails because floor gives 42, and for call_id 0 fails the minimum of 1 while
    // 1e16 fails the maximum.
    if (!std::isfinite(number) || std::floor(number) != number || number < double(min)
        || number > double(max))
        return std::nullopt;
    return qint64(number);
}

// Walks QChar by QChar, so both halves of a surrogate pair count: any character outside the Basic
// Multilingual Plane, most emoji included, makes this true.
bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.isSurrogate())
            return true;
    }
    return false;
}

ReadReport readHello(const QJsonObject &object)
{
    Hello hello;
    const QJsonValue device = object.value(QStringLiteral("device_id"));
    if (!device.isUndefined() && !device.isNull()) {
        if (!device.isString())
            return refused(QStringLiteral("device_id must be text"));
        // Trimmed before the limit check, so spaces around the name do not count toward
        // kMaxDeviceIdLength.
        hello.deviceId = device.toString().trimmed();
        if (hello.deviceId.size() > kMaxDeviceIdLength || hasControlCharacters(hello.deviceId))
            return refused(QStringLiteral("device_id must be at most %1 printable characters")
                               .arg(kMaxDeviceIdLength));
    }
    // contains() is true for an explicit null too, which wholeNumber then refuses; only a missing
    // key leaves battery unset.
    if (object.contains(QStringLiteral("battery"))) {
        hello.battery = wholeNumber(object, QStringLiteral("battery"), 0, 100);
        if (!hello.battery)
            return refused(QStringLiteral("battery must be a whole number from 0 to 100"));
    }
    return ReadReport { Report(hello), {} };
}

// A missing key gives 0 and leaves *bad untouched, so callers must start it false; a present but
// invalid value sets *bad and returns nullopt.
std::optional<qint64> duration(const QJsonObject &object, bool *bad)
{
    if (!object.contains(QStringLiteral("duration_seconds")))
        return 0;
    const auto seconds
        = wholeNumber(object, QStringLiteral("duration_seconds"), 0, kMaxDurationSeconds);
    *bad = !seconds;
    return seconds;
}

ReadReport readCallState(const QJsonObject &object)
{
    CallState report;
    const auto id = wholeNumber(object, QStringLiteral("call_id"), 1, kMaxId);
    if (!id)
        return refused(QStringLiteral("call_id must be a call id"));
    report.callId = *id;
    // A missing or non-text state reads as an empty string, which matches no state and is refused.
    const QString state = object.value(QStringLiteral("state")).toString();
    if (state == u"dialing")
        report.state = CallState::State::Dialing;
    else if (state == u"active")
        report.state = CallState::State::Active;
    else if (state == u"ended")
        report.state = CallState::State::Ended;
    else
        return refused(QStringLiteral("state must be dialing, active or ended"));
    bool bad = false;
    // The duration is read for every state, not only "ended"; value_or(0) covers the refused case,
    // which the bad flag then reports.
    report.durationSeconds = duration(object, &bad).value_or(0);
    if (bad)
        return refused(QStringLiteral("duration_seconds must be a whole number of seconds"));
    return ReadReport { Report(report), {} };
}

ReadReport readCallLogged(const QJsonObject &object)
{
    CallLogged report;
    const auto id = wholeNumber(object, QStringLiteral("call_id"), 1, kMaxId);
    if (!id)
        return refused(QStringLiteral("call_id must be a call id"));
    report.callId = *id;
    bool bad = false;
    report.durationSeconds = duration(object, &bad).value_or(0);
    if (bad)
        return refused(QStringLiteral("duration_seconds must be a whole number of seconds"));
    return ReadReport { Report(report), {} };
}

ReadReport readMessageState(const QJsonObject &object)
{
    MessageState report;
    const auto id = wholeNumber(object, QStringLiteral("message_id"), 1, kMaxId);
    if (!id)
        return refused(QStringLiteral("message_id must be a message id"));
    report.messageId = *id;
    const QString state = object.value(QStringLiteral("state")).toString();
    if (state != u"delivered" && state != u"failed")
        return refused(QStringLiteral("state must be delivered or failed"));
    report.delivered = state == u"delivered";
    if (!report.delivered) {
        // Kept for the agent to read: printable and short.
        QString error;
        // Unlike device_id, bad characters here are dropped rather than refusing the frame.
        // Example: "\tNo signal\n" loses its tab and newline and becomes "No signal".
        for (const QChar c : object.value(QStringLiteral("error")).toString()) {
            if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format
                && !c.isSurrogate())
                error.append(c);
        }
        report.error = error.trimmed().left(kMaxErrorLength);
        // An error that is empty, or blank after filtering, gets a default sentence, so a failed
        // message always carries a reason.
        if (report.error.isEmpty())
            report.error = QStringLiteral("The phone could not send the message.");
    }
    return ReadReport { Report(report), {} };
}

} // namespace

ReadReport readReport(const QByteArray &frame)
{
    // Size is checked before parsing, so a frame over 16 * 1024 = 16384 bytes never reaches the
    // JSON parser.
    if (frame.size() > kMaxFrameBytes)
        return refused(QStringLiteral("the message is too large"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(frame, &error);
    // Malformed JSON, arrays and bare values all get this same reason.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refused(QStringLiteral("a message is one JSON object"));
    const QJsonObject object = document.object();
    // A missing or non-text type reads as empty and falls through to the unknown-type refusal.
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == u"hello")
        return readHello(object);
    if (type == u"call_state")
        return readCallState(object);
    if (type == u"call_logged")
        return readCallLogged(object);
    if (type == u"message_state")
        return readMessageState(object);
    return refused(QStringLiteral("unknown message type"));
}

QByteArray dialCommand(qint64 callId, const QString &number, int simSlot)
{
    JsonWriter out;
    out.beginObject()
        .text("type", QStringLiteral("dial"))
        .number("call_id", callId)
        .text("number", number)
        .number("sim_slot", simSlot)
        .endObject();
    return out.bytes();
}

QByteArray hangUpCommand(qint64 callId)
{
    JsonWriter out;
    out.beginObject().text("type", QStringLiteral("hang_up")).number("call_id", callId).endObject();
    return out.bytes();
}

QByteArray messageCommand(qint64 messageId, const QString &channel, const QString &phone,
    const QString &text, const QString &attachmentName, const QString &attachmentPath)
{
    JsonWriter out;
    out.beginObject()
        .text("type", QStringLiteral("send_message"))
        .number("message_id", messageId)
        .text("channel", channel)
        .text("phone", phone)
        .text("text", text);
    // The attachment object is written only when there is a path; a name without a path is
    // dropped.
    if (!attachmentPath.isEmpty())
        out.beginObject("attachment")
            .text("name", attachmentName)
            .text("path", attachmentPath)
            .endObject();
    out.endObject();
    return out.bytes();
}

QByteArray welcomeMessage(const QString &deviceId)
{
    JsonWriter out;
    out.beginObject()
        .text("type", QStringLiteral("welcome"))
        .text("device_id", deviceId)
        .endObject();
    return out.bytes();
}

QByteArray errorMessage(const QString &text)
{
    JsonWriter out;
    out.beginObject().text("type", QStringLiteral("error")).text("message", text).endObject();
    return out.bytes();
}

QByteArray replacedMessage()
{
    // No field varies, so the bytes are written out directly instead of going through JsonWriter.
    return QByteArrayLiteral(R"({"type":"replaced"})");
}

} // namespace tavro::server::companion
