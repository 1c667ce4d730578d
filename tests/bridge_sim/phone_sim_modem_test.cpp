// The phone as a hands-free gateway: what it answers to each AT command in each call state, what
// the command does to the call, and what it says on its own when a call rings.
#include "links/hands_free_modem.h"
#include "phone/phone_state.h"

#include <QSignalSpy>
#include <QTest>

using namespace phonesim;

namespace {

// Each ring repeat comes this many milliseconds apart, so ringing() sees a repeat well inside its
// 10 s wait. After the answer it waits three intervals (450 ms), enough time for two repeats if
// the ring had not stopped.
constexpr int kRingMs = 150;

// A phone and a hands-free modem built over it, with every byte the modem emits collected in
// `said`, so a test can compare the exact reply to a command. Each test builds a fresh one, so no
// state carries over between rows.
struct Gateway {
    PhoneState phone { PhoneIdentity {} };
    // Members are built in declaration order, so `phone` already exists when the modem is
    // constructed over it.
    HandsFreeModem modem { phone, nullptr };
    // Grows with each output signal and is only emptied by explicit clear() calls, so a test sees
    // everything said since its last clear.
    QByteArray said;

    Gateway()
    {
        // Set before any call exists. The expected states in commands_data (dialing, ringing and
        // held staying as they are) rely on the call changing only through the commands sent.
        phone.setPickupDelayMs(-1);
        phone.setRingTimeoutMs(-1);
        modem.setRingIntervalMs(kRingMs);
        // The lambda captures `this`, so a Gateway must stay where it was built. Using the modem
        // as context disconnects the lambda when the modem is destroyed.
        QObject::connect(&modem, &HandsFreeModem::output, &modem,
            [this](const QByteArray &bytes) { said += bytes; });
    }

    // Reaches a call state by the same steps a real call takes: "held" rings, then answers, then
    // holds, in that order. Names not listed (such as "idle") do nothing. A failing QVERIFY here
    // only returns from enter(), but the row is still marked failed.
    void enter(const QString &call)
    {
        if (call == u"ringing" || call == u"in_call" || call == u"held")
            QVERIFY(phone.ring(QStringLiteral("+919812345678"), QString()));
        if (call == u"in_call" || call == u"held")
            QVERIFY(phone.answer(QStringLiteral("test")));
        if (call == u"held")
            QVERIFY(phone.hold(QStringLiteral("test")));
        if (call == u"dialing")
            QVERIFY(phone.dial(QStringLiteral("5550100"), QStringLiteral("test")));
        // Drops what reaching the state produced (the RING of a ringing call, for example), so
        // only the reply to the command under test is compared.
        said.clear();
    }
};

} // namespace

class PhoneSimModemTest : public QObject {
    Q_OBJECT

private slots:
    void commands_data();
    void commands();
    void ringing_data();
    void ringing();
    void switchedOffPhoneIsSilent();
};

// Each row gives the call state before, the raw bytes sent, the exact reply, and the state after.
// Every reply is framed as CR LF text CR LF.
void PhoneSimModemTest::commands_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("after");
    const QByteArray ok = "\r\nOK\r\n";
    const QByteArray error = "\r\nERROR\r\n";
    QTest::newRow("attention") << "idle" << QByteArray("AT\r") << ok << "idle";
    QTest::newRow("voice dial") << "idle" << QByteArray("ATD+919876543210;\r") << ok << "dialing";
    // A dial without the closing ';' parses as a command (see the protocol test) but is refused
    // here, and the phone stays idle.
    QTest::newRow("data dial refused") << "idle" << QByteArray("ATD123\r") << error << "idle";
    QTest::newRow("empty dial refused") << "idle" << QByteArray("ATD;\r") << error << "idle";
    QTest::newRow("memory dial refused") << "idle" << QByteArray("ATD>1;\r") << error << "idle";
    QTest::newRow("dial while in a call")
        << "in_call" << QByteArray("ATD123;\r") << error << "in_call";
    QTest::newRow("answer") << "ringing" << QByteArray("ATA\r") << ok << "in_call";
    QTest::newRow("answer with nothing ringing")
        << "idle" << QByteArray("ATA\r") << error << "idle";
    QTest::newRow("hang up") << "in_call" << QByteArray("AT+CHUP\r") << ok << "idle";
    QTest::newRow("hang up an outgoing call") << "dialing" << QByteArray("ATH\r") << ok << "idle";
    QTest::newRow("hang up with no call") << "idle" << QByteArray("AT+CHUP\r") << error << "idle";
    // A single tone is accepted with a trailing ';' and also as a quoted character. Two digits in
    // one command are refused.
    QTest::newRow("tone") << "in_call" << QByteArray("AT+VTS=5;\r") << ok << "in_call";
    QTest::newRow("quoted tone") << "in_call" << QByteArray("AT+VTS=\"#\"\r") << ok << "in_call";
    QTest::newRow("two tones at once")
        << "in_call" << QByteArray("AT+VTS=12\r") << error << "in_call";
    QTest::newRow("tone before the answer")
        << "dialing" << QByteArray("AT+VTS=5\r") << error << "dialing";
    // The two listings differ in their second and third fields. They also differ in the last
    // field: 145 for the number that begins with '+', 129 for the one without.
    QTest::newRow("list an incoming call")
        << "in_call" << QByteArray("AT+CLCC\r")
        << QByteArray("\r\n+CLCC: 1,1,0,0,0,\"+919812345678\",145\r\n") + ok << "in_call";
    QTest::newRow("list an outgoing call")
        << "dialing" << QByteArray("AT+CLCC\r")
        << QByteArray("\r\n+CLCC: 1,0,3,0,0,\"5550100\",129\r\n") + ok << "dialing";
    QTest::newRow("list no calls") << "idle" << QByteArray("AT+CLCC\r") << ok << "idle";
    // The same CHLD=2 holds an active call and resumes a held one. CHLD=1 resumes a held call, but
    // ends an active call when nothing is held.
    QTest::newRow("hold") << "in_call" << QByteArray("AT+CHLD=2\r") << ok << "held";
    QTest::newRow("resume with 2") << "held" << QByteArray("AT+CHLD=2\r") << ok << "in_call";
    QTest::newRow("resume with 1") << "held" << QByteArray("AT+CHLD=1\r") << ok << "in_call";
    QTest::newRow("1 ends an active call")
        << "in_call" << QByteArray("AT+CHLD=1\r") << ok << "idle";
    QTest::newRow("0 ends a held call") << "held" << QByteArray("AT+CHLD=0\r") << ok << "idle";
    QTest::newRow("hold choices") << "idle" << QByteArray("AT+CHLD=?\r")
                                  << QByteArray("\r\n+CHLD: (0,1,1x,2,2x,3,4)\r\n") + ok << "idle";
    QTest::newRow("mute") << "in_call" << QByteArray("AT+CMUT=1\r") << ok << "in_call";
    QTest::newRow("mute with no call") << "idle" << QByteArray("AT+CMUT=1\r") << error << "idle";
    // Commands on one line run in order and give a single OK at the end.
    QTest::newRow("two commands on a line")
        << "in_call" << QByteArray("AT+VTS=1;+CHUP\r") << ok << "idle";
    // The mute value 7 fails, so the +CHUP after it never runs and the call stays up.
    QTest::newRow("a failing command stops the line")
        << "in_call" << QByteArray("AT+CMUT=7;+CHUP\r") << error << "in_call";
    QTest::newRow("unknown command") << "idle" << QByteArray("AT+FOO\r") << error << "idle";
    QTest::newRow("not a command") << "idle" << QByteArray("reboot\r") << error << "idle";
    QTest::newRow("blank line says nothing")
        << "idle" << QByteArray("\r\n") << QByteArray() << "idle";
    // A line this long is answered with ERROR without being parsed.
    QTest::newRow("line too long") << "idle" << QByteArray(600, 'A') + '\r' << error << "idle";
    // Echo starts with the line after ATE1: ATE1 itself is not echoed, but the following AT comes
    // back before its OK.
    QTest::newRow("echo on") << "idle" << QByteArray("ATE1\rAT\r") << ok + "AT\r" + ok << "idle";
}

void PhoneSimModemTest::commands()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, answer);
    QFETCH(QString, after);
    Gateway gateway;
    gateway.enter(before);
    gateway.modem.receive(input);
    QCOMPARE(gateway.said, answer);
    QCOMPARE(gateway.phone.callText(), after);
}

// Each row has bytes sent before the call rings, the caller name passed to ring(), and the exact
// unsolicited output of the first ring.
void PhoneSimModemTest::ringing_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("ring only") << QByteArray() << "" << QByteArray("\r\nRING\r\n");
    QTest::newRow("with caller id") << QByteArray(
        "AT+CLIP=1\r") << "" << QByteArray("\r\nRING\r\n\r\n+CLIP: \"+919812345678\",145\r\n");
    // Double quotes in the name come out as single quotes, so the quoted field stays closed. The
    // two fields between the number type and the name are left empty.
    QTest::newRow("with a name")
        << QByteArray("AT+CLIP=1\r") << "Ravi \"R\" Kumar"
        << QByteArray("\r\nRING\r\n\r\n+CLIP: \"+919812345678\",145,,,\"Ravi 'R' Kumar\"\r\n");
    // With indicator reporting switched on by +CMER, a +CIEV line comes before RING.
    QTest::newRow("with indicators")
        << QByteArray("AT+CLIP=1;+CMER=3,0,0,1\r") << ""
        << QByteArray("\r\n+CIEV: 3,1\r\n\r\nRING\r\n\r\n+CLIP: \"+919812345678\",145\r\n");
}

void PhoneSimModemTest::ringing()
{
    QFETCH(QByteArray, setup);
    QFETCH(QString, name);
    QFETCH(QByteArray, said);
    Gateway gateway;
    gateway.modem.receive(setup);
    // Drops the OK for the setup line, so only what the ring produces is compared.
    gateway.said.clear();
    QVERIFY(gateway.phone.ring(QStringLiteral("+919812345678"), name));
    QCOMPARE(gateway.said, said);
    // The ring repeats until the call is taken.
    gateway.said.clear();
    // Runs the event loop until the timer sends another RING; the first was cleared just above.
    QTRY_VERIFY_WITH_TIMEOUT(gateway.said.contains("RING"), 10000);
    // Answering must stop the repeats: three intervals pass with no new RING.
    gateway.modem.receive("ATA\r");
    gateway.said.clear();
    QTest::qWait(kRingMs * 3);
    QVERIFY(!gateway.said.contains("RING"));
}

// At battery 0 the modem answers nothing at all, not even ERROR. A dial sent over the modem leaves
// the phone idle, and an incoming call cannot ring.
void PhoneSimModemTest::switchedOffPhoneIsSilent()
{
    Gateway gateway;
    gateway.phone.setBattery(0);
    gateway.said.clear();
    gateway.modem.receive("AT\rATD123;\r");
    QVERIFY(gateway.said.isEmpty());
    QCOMPARE(gateway.phone.callText(), QStringLiteral("idle"));
    QVERIFY(!gateway.phone.ring(QStringLiteral("1"), QString()));
}

// A core application without a GUI gives the event loop that the ring timer, QTRY and qWait need.
QTEST_GUILESS_MAIN(PhoneSimModemTest)
#include "phone_sim_modem_test.moc"
