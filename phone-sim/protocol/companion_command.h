#pragma once

// What crm-server tells the agent's companion phone on the companion link, and what the phone
// reports back: compact JSON text frames (the server's README lists them). Reading a command is a
// pure function, for table tests and the fuzz target.

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace phonesim::companion {

inline constexpr qint64 kMaxFrameBytes = 64 * 1024;

struct Welcome {
    QString deviceId;
};
struct Dial {
    qint64 callId = 0;
    QString number;
    int simSlot = 1;
};
struct HangUp {
    qint64 callId = 0;
};
struct SendMessage {
    qint64 messageId = 0;
    QString channel; // "sms", "whatsapp_business" or "file"
    QString phone;
    QString text;
    QString attachmentName; // with attachmentPath
    QString attachmentPath; // a path on the server; empty: no file
};
struct ServerError {
    QString message;
};
// Another phone of the agent took the link over.
struct Replaced { };

using Command = std::variant<Welcome, Dial, HangUp, SendMessage, ServerError, Replaced>;

// Nothing for a frame that is not one of these (wrong JSON, unknown type, a field of the wrong
// kind, an id out of range, a number with other than dial characters).
std::optional<Command> readCommand(const QByteArray &frame);

enum class CallReport { Dialing, Active, Ended };
QByteArray helloReport(const QString &deviceId, int battery);
QByteArray callStateReport(qint64 callId, CallReport state, qint64 durationSeconds = 0);
QByteArray callLoggedReport(qint64 callId, qint64 durationSeconds);
QByteArray messageStateReport(qint64 messageId, bool delivered, const QString &error = {});

} // namespace phonesim::companion
