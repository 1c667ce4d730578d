// The companion link's frames as the server reads and writes them: reports a phone may send, the
// ones refused and why, and the commands' exact bytes.
#include "relay/companion_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace tavro::server::companion;

class ServerCompanionProtocolTest : public QObject {
    Q_OBJECT

private slots:
    void reports_data();
    void reports();
    void commands_data();
    void commands();
};

namespace {

// A report in words, so that a table row shows what was read.
QString describe(const ReadReport &read)
{
    if (!read.report)
        return QStringLiteral("refused: ") + read.error;
    return std::visit(
        [](const auto &one) -> QString {
            using Kind = std::decay_t<decltype(one)>;
            // if constexpr picks the branch by the variant's alternative type, so each branch
            // touches only the fields of its own kind; the last branch takes every alternative not
            // named before it as a message state.
            if constexpr (std::is_same_v<Kind, Hello>)
                return QStringLiteral("hello '%1' %2")
                    .arg(one.deviceId)
                    .arg(one.battery ? QString::number(*one.battery) : QStringLiteral("-"));
            else if constexpr (std::is_same_v<Kind, CallState>)
                return QStringLiteral("call %1 %2 %3s")
                    .arg(one.callId)
                    .arg(int(one.state))
                    .arg(one.durationSeconds);
            else if constexpr (std::is_same_v<Kind, CallLogged>)
                return QStringLiteral("logged %1 %2s").arg(one.callId).arg(one.durationSeconds);
            else
                return QStringLiteral("message %1 %2 '%3'")
                    .arg(one.messageId)
                    .arg(one.delivered ? QStringLiteral("delivered") : QStringLiteral("failed"))
                    .arg(one.error);
        },
        *read.report);
}

} // namespace

// Each row is a raw frame and the describe() text expected for it.
void ServerCompanionProtocolTest::reports_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("read");
    // The device name is trimmed: " Pixel 7 " reads as 'Pixel 7'.
    QTest::newRow("hello") << QByteArray(R"({"type":"hello","device_id":" Pixel 7 ","battery":85})")
                           << "hello 'Pixel 7' 85";
    // Both fields are optional: no name gives an empty device_id, and no battery prints "-".
    QTest::newRow("hello without a name") << QByteArray(R"({"type":"hello"})") << "hello '' -";
    // A control character refuses the name with the same message as a name of 65 characters.
    QTest::newRow("device name with a line break")
        << QByteArray(R"({"type":"hello","device_id":"Pixel\n7"})")
        << "refused: device_id must be at most 64 printable characters";
    QTest::newRow("device name too long")
        << QByteArray(R"({"type":"hello","device_id":")" + QByteArray(65, 'x') + R"("})")
        << "refused: device_id must be at most 64 printable characters";
    // 101 is one past the accepted range of 0 to 100.
    QTest::newRow("battery out of range")
        << QByteArray(R"({"type":"hello","battery":101})")
        << "refused: battery must be a whole number from 0 to 100";
    // The state is printed as its number, dialing 0, active 1 and ended 2; without
    // duration_seconds the duration reads 0.
    QTest::newRow("dialing") << QByteArray(
        R"({"type":"call_state","call_id":12,"state":"dialing"})")
                             << "call 12 0 0s";
    QTest::newRow("active") << QByteArray(R"({"type":"call_state","call_id":12,"state":"active"})")
                            << "call 12 1 0s";
    QTest::newRow("ended with talk time")
        << QByteArray(R"({"type":"call_state","call_id":12,"state":"ended","duration_seconds":42})")
        << "call 12 2 42s";
    QTest::newRow("unknown state")
        << QByteArray(R"({"type":"call_state","call_id":12,"state":"ringing"})")
        << "refused: state must be dialing, active or ended";
    // call_id must be a positive whole JSON number: zero, a string, 1.5 and 1e300 are each refused
    // with one message.
    QTest::newRow("call id zero") << QByteArray(
        R"({"type":"call_state","call_id":0,"state":"active"})")
                                  << "refused: call_id must be a call id";
    QTest::newRow("call id as text")
        << QByteArray(R"({"type":"call_state","call_id":"12","state":"active"})")
        << "refused: call_id must be a call id";
    QTest::newRow("call id with a fraction")
        << QByteArray(R"({"type":"call_logged","call_id":1.5})")
        << "refused: call_id must be a call id";
    QTest::newRow("call id beyond any row")
        << QByteArray(R"({"type":"call_logged","call_id":1e300})")
        << "refused: call_id must be a call id";
    QTest::newRow("negative duration")
        << QByteArray(R"({"type":"call_logged","call_id":3,"duration_seconds":-1})")
        << "refused: duration_seconds must be a whole number of seconds";
    // 86401 is one second more than a day, the bound the row's name gives.
    QTest::newRow("longer than a day")
        << QByteArray(R"({"type":"call_logged","call_id":3,"duration_seconds":86401})")
        << "refused: duration_seconds must be a whole number of seconds";
    QTest::newRow("logged") << QByteArray(
        R"({"type":"call_logged","call_id":3,"duration_seconds":7})")
                            << "logged 3 7s";
    // On delivered, any error text is dropped.
    QTest::newRow("delivered") << QByteArray(
        R"({"type":"message_state","message_id":5,"state":"delivered","error":"x"})")
                               << "message 5 delivered ''";
    // Control characters are stripped from a failure reason while the rest stays: the escape
    // character goes and "[2J" remains.
    QTest::newRow("failed keeps a printable reason") << QByteArray(
        R"({"type":"message_state","message_id":5,"state":"failed","error":"No\u001b[2J signal"})")
                                                     << "message 5 failed 'No[2J signal'";
    // A failure without a reason gets a default text.
    QTest::newRow("failed without a reason")
        << QByteArray(R"({"type":"message_state","message_id":5,"state":"failed"})")
        << "message 5 failed 'The phone could not send the message.'";
    // dial is a command the server sends, not a report, so from a phone it reads as an unknown
    // type.
    QTest::newRow("unknown type") << QByteArray(R"({"type":"dial","call_id":1})")
                                  << "refused: unknown message type";
    QTest::newRow("array") << QByteArray("[1,2]") << "refused: a message is one JSON object";
    QTest::newRow("not JSON") << QByteArray("hello") << "refused: a message is one JSON object";
    QTest::newRow("empty") << QByteArray() << "refused: a message is one JSON object";
    // The padding alone is kMaxFrameBytes, so the whole frame is over the limit; the size refusal
    // has its own message, apart from the one for bad JSON.
    QTest::newRow("too large") << QByteArray(
        R"({"type":"hello","pad":")" + QByteArray(kMaxFrameBytes, 'x') + R"("})")
                               << "refused: the message is too large";
}

void ServerCompanionProtocolTest::reports()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, read);
    QCOMPARE(describe(readReport(frame)), read);
}

void ServerCompanionProtocolTest::commands_data()
{
    // Each builder's output is compared byte for byte with compact JSON, so key order and escaping
    // are part of what is checked.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("dial") << dialCommand(12, QStringLiteral("+44 7700 900123"),
        2) << QByteArray(R"({"type":"dial","call_id":12,"number":"+44 7700 900123","sim_slot":2})");
    QTest::newRow("hang up") << hangUpCommand(12)
                             << QByteArray(R"({"type":"hang_up","call_id":12})");
    // Quotes and a line break in the text come out JSON-escaped; an empty name and path leave out
    // the attachment object.
    QTest::newRow("sms")
        << messageCommand(5, QStringLiteral("sms"), QStringLiteral("+447700900123"),
               QStringLiteral("Hi \"Ann\"\n"), QString(), QString())
        << QByteArray(
               R"({"type":"send_message","message_id":5,"channel":"sms","phone":"+447700900123","text":"Hi \"Ann\"\n"})");
    // With a name and a path the frame carries an attachment object, and the empty text stays as
    // "text":"".
    QTest::newRow("file")
        << messageCommand(6, QStringLiteral("file"), QStringLiteral("SELF_DEVICE"), QString(),
               QStringLiteral("quote.pdf"),
               QStringLiteral("/api/v1/companion/messages/6/attachment"))
        << QByteArray(
               R"({"type":"send_message","message_id":6,"channel":"file","phone":"SELF_DEVICE","text":"","attachment":{"name":"quote.pdf","path":"/api/v1/companion/messages/6/attachment"}})");
    QTest::newRow("welcome") << welcomeMessage(QStringLiteral("Pixel 7"))
                             << QByteArray(R"({"type":"welcome","device_id":"Pixel 7"})");
    QTest::newRow("replaced") << replacedMessage() << QByteArray(R"({"type":"replaced"})");
    QTest::newRow("error") << errorMessage(QStringLiteral("no call 9 for the phone"))
                           << QByteArray(R"({"type":"error","message":"no call 9 for the phone"})");
}

void ServerCompanionProtocolTest::commands()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame, expected);
}

QTEST_GUILESS_MAIN(ServerCompanionProtocolTest)
#include "server_companion_protocol_test.moc"
