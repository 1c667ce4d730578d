#pragma once

// The messages between crm-server and an agent's companion phone on its WebSocket, as compact JSON
// text. The server sends commands (dial, hang up, send a message); the phone reports what it did.
// Reading a report is a pure function from the frame's bytes, so tests and the fuzz target need
// nothing else.

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace tavro::server::companion {

inline constexpr qint64 kMaxFrameBytes = 16 * 1024;
inline constexpr int kMaxDeviceIdLength = 64;

// {"type":"hello","device_id":"Pixel 7","battery":85}
struct Hello {
    QString deviceId; // empty: keep the server's name for the phone
    std::optional<int> battery;
};

// {"type":"call_state","call_id":12,"state":"dialing"|"active"|"ended","duration_seconds":42}
struct CallState {
    enum class State { Dialing, Active, Ended };
    qint64 callId = 0;
    State state = State::Dialing;
    qint64 durationSeconds = 0; // with "ended": the talk time the phone counted
};

// {"type":"call_logged","call_id":12,"duration_seconds":42}: the phone's call log has the call, and
// its recording (if any) has been uploaded.
struct CallLogged {
    qint64 callId = 0;
    qint64 durationSeconds = 0;
};

// {"type":"message_state","message_id":5,"state":"delivered"|"failed","error":"..."}
struct MessageState {
    qint64 messageId = 0;
    bool delivered = false;
    QString error; // with "failed"
};

using Report = std::variant<Hello, CallState, CallLogged, MessageState>;

struct ReadReport {
    std::optional<Report> report;
    QString error; // why the frame was refused, in words for the phone's log
};

ReadReport readReport(const QByteArray &frame);

// Commands to the phone.
QByteArray dialCommand(qint64 callId, const QString &number, int simSlot);
QByteArray hangUpCommand(qint64 callId);
// channel: "sms", "whatsapp_business" or "file". attachmentPath: where the phone fetches the file
// (a path on this server, with its bearer token), empty when there is none.
QByteArray messageCommand(qint64 messageId, const QString &channel, const QString &phone,
    const QString &text, const QString &attachmentName, const QString &attachmentPath);
QByteArray welcomeMessage(const QString &deviceId);
QByteArray errorMessage(const QString &text);
// To a phone whose place another phone of the agent took, just before its link is closed: it
// should not link again on its own.
QByteArray replacedMessage();

} // namespace tavro::server::companion
