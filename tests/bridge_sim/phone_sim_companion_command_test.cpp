// The companion app's reading of what crm-server relays: what a dial becomes, the hostile numbers
// and attachment paths it refuses, and the reports it writes.
#include "protocol/companion_command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace phonesim::companion;

// Checks how readCommand turns a raw frame from crm-server into a Command or refuses it, and what
// the report builders write back. Each data row pairs one frame with the text describe gives for
// its result, so commands() needs one comparison per row and every refusal shows as the same word.
// reports() parses each built frame back into an object before comparing.
class PhoneSimCompanionCommandTest : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void reports();
};

namespace {

// Turns a read result into one comparable line. An empty optional becomes refused, and each kind
// of the variant prints its own fields. Any alternative not matched by the branches above is
// printed as error followed by its message.
QString describe(const std::optional<Command> &command)
{
    if (!command)
        return QStringLiteral("refused");
    return std::visit(
        [](const auto &one) -> QString {
            using Kind = std::decay_t<decltype(one)>;
            // For a message, the attachment name and path fill the last two places. With no
            // attachment they are empty and trimmed() drops the trailing spaces, so the sms row
            // reads sms 5 to +447700900123 'Hi' with nothing after the quote.
            if constexpr (std::is_same_v<Kind, Welcome>)
                return QStringLiteral("welcome ") + one.deviceId;
            else if constexpr (std::is_same_v<Kind, Dial>)
                return QStringLiteral("dial %1 %2 sim %3")
                    .arg(one.callId)
                    .arg(one.number)
                    .arg(one.simSlot);
            else if constexpr (std::is_same_v<Kind, HangUp>)
                return QStringLiteral("hang up %1").arg(one.callId);
            else if constexpr (std::is_same_v<Kind, SendMessage>)
                return QStringLiteral("%1 %2 to %3 '%4' %5 %6")
                    .arg(one.channel)
                    .arg(one.messageId)
                    .arg(one.phone, one.text, one.attachmentName, one.attachmentPath)
                    .trimmed();
            else if constexpr (std::is_same_v<Kind, Replaced>)
                return QStringLiteral("replaced");
            else
                return QStringLiteral("error ") + one.message;
        },
        *command);
}

} // namespace

void PhoneSimCompanionCommandTest::commands_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("read");
    // Spaces, brackets and the dash are dropped while the digits and the leading plus stay, so +44
    // (0)7700 900-123 becomes +4407700900123. The given slot 2 is kept.
    QTest::newRow("dial as the agent typed it")
        << QByteArray(R"({"type":"dial","call_id":12,"number":"+44 (0)7700 900-123","sim_slot":2})")
        << "dial 12 +4407700900123 sim 2";
    // With no sim_slot the dial reads as slot 1. Star and hash characters pass through unchanged.
    QTest::newRow("dial without a slot")
        << QByteArray(R"({"type":"dial","call_id":1,"number":"*#06#"})") << "dial 1 *#06# sim 1";
    // What a phone must never run as part of a dial.
    const char *hostile[] = { "123;reboot", "+44$(id)", "0800`ls`", "12 && rm", "12|sh", "12\n34",
        "١٢٣٤٥", "12'34", "12\"34", "+44 7700 900123,,1", "12%00", "tel:123", "12 & whoami", "12>x",
        "12\x7f", "" };
    // Each hostile number goes into its frame through QJsonObject, so quotes, the newline and the
    // control character are escaped as valid JSON. Any refusal then comes from the number itself,
    // not from a broken frame. The row name uses the percent-encoded number so those characters
    // print readably. The empty string last gives an empty number.
    for (const char *number : hostile)
        QTest::addRow("hostile number %s", QByteArray(number).toPercentEncoding().constData())
            << QJsonDocument(QJsonObject { { "type", "dial" }, { "call_id", 5 },
                                 { "number", QString::fromUtf8(number) } })
                   .toJson(QJsonDocument::Compact)
            << "refused";
    // A number of 41 characters is refused even though every one is a digit.
    QTest::newRow("number too long")
        << QByteArray(R"({"type":"dial","call_id":5,"number":")" + QByteArray(41, '1') + R"("})")
        << "refused";
    // Slot 2 passes in the first row, but slot 3 is refused.
    QTest::newRow("sim slot 3") << QByteArray(
        R"({"type":"dial","call_id":5,"number":"123","sim_slot":3})")
                                << "refused";
    // call_id must be a JSON number; the same value written as a string is refused.
    QTest::newRow("call id as text")
        << QByteArray(R"({"type":"dial","call_id":"5","number":"123"})") << "refused";
    QTest::newRow("hang up") << QByteArray(R"({"type":"hang_up","call_id":12})") << "hang up 12";
    QTest::newRow("hang up without a call") << QByteArray(R"({"type":"hang_up"})") << "refused";
    QTest::newRow("sms") << QByteArray(
        R"({"type":"send_message","message_id":5,"channel":"sms","phone":"+447700900123","text":"Hi"})")
                         << "sms 5 to +447700900123 'Hi'";
    // A path on this server is kept as given, and the empty text still prints as two quotes.
    QTest::newRow("file from this server") << QByteArray(
        R"({"type":"send_message","message_id":6,"channel":"file","phone":"SELF_DEVICE","text":"","attachment":{"name":"q.pdf","path":"/api/v1/companion/messages/6/attachment"}})")
                                           << "file 6 to SELF_DEVICE '' q.pdf "
                                              "/api/v1/companion/messages/6/attachment";
    // A path starting with two slashes names another host and is refused, like the full address in
    // the next row.
    QTest::newRow("file from another host") << QByteArray(
        R"({"type":"send_message","message_id":6,"channel":"file","phone":"x","attachment":{"name":"q","path":"//evil.example/q"}})")
                                            << "refused";
    QTest::newRow("file from an address") << QByteArray(
        R"({"type":"send_message","message_id":6,"channel":"file","phone":"x","attachment":{"name":"q","path":"https://evil.example/q"}})")
                                          << "refused";
    QTest::newRow("unknown channel") << QByteArray(
        R"({"type":"send_message","message_id":5,"channel":"fax","phone":"1","text":"x"})")
                                     << "refused";
    QTest::newRow("welcome") << QByteArray(R"({"type":"welcome","device_id":"Pixel 7"})")
                             << "welcome Pixel 7";
    QTest::newRow("error") << QByteArray(R"({"type":"error","message":"no call 9"})")
                           << "error no call 9";
    QTest::newRow("replaced") << QByteArray(R"({"type":"replaced"})") << "replaced";
    QTest::newRow("unknown type") << QByteArray(R"({"type":"format_sdcard"})") << "refused";
    QTest::newRow("not JSON") << QByteArray("dial 123") << "refused";
    // The device_id alone is kMaxFrameBytes long, so with the JSON around it the frame is over the
    // limit.
    QTest::newRow("too large") << QByteArray(
        R"({"type":"welcome","device_id":")" + QByteArray(kMaxFrameBytes, 'x') + R"("})")
                               << "refused";
}

void PhoneSimCompanionCommandTest::commands()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, read);
    QCOMPARE(describe(readCommand(frame)), read);
}

void PhoneSimCompanionCommandTest::reports()
{
    // Comparing parsed objects makes the checks ignore key order and spacing in the written
    // frames.
    const auto json = [](const QByteArray &frame) {
        return QJsonDocument::fromJson(frame).object();
    };
    // A Dialing report carries no duration_seconds key, while Ended with 42 adds it.
    QCOMPARE(json(callStateReport(12, CallReport::Dialing)),
        QJsonObject({ { "type", "call_state" }, { "call_id", 12 }, { "state", "dialing" } }));
    QCOMPARE(json(callStateReport(12, CallReport::Ended, 42)),
        QJsonObject({ { "type", "call_state" }, { "call_id", 12 }, { "state", "ended" },
            { "duration_seconds", 42 } }));
    QCOMPARE(json(callLoggedReport(12, 42)),
        QJsonObject({ { "type", "call_logged" }, { "call_id", 12 }, { "duration_seconds", 42 } }));
    // false becomes the state failed, and the given text goes out under error.
    QCOMPARE(json(messageStateReport(5, false, QStringLiteral("No signal"))),
        QJsonObject({ { "type", "message_state" }, { "message_id", 5 }, { "state", "failed" },
            { "error", "No signal" } }));
    QCOMPARE(json(helloReport(QStringLiteral("Pixel 7"), 85)),
        QJsonObject({ { "type", "hello" }, { "device_id", "Pixel 7" }, { "battery", 85 } }));
}

QTEST_GUILESS_MAIN(PhoneSimCompanionCommandTest)
#include "phone_sim_companion_command_test.moc"
