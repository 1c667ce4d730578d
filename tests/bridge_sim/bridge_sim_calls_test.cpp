// Call control against phone-sim through Debian's adb and the hands-free pseudo-terminal: dial,
// answer, end, tones, hold and mute on each route, and hostile numbers, checked by what the
// phone's shell and modem really received.
#include "core/bridge/bridge_parsers.h"
#include "core/bridge/local_hardware_service.h"
#include "phone_sim_fixture.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace tavro;
using tavro::testing::PhoneSimFixture;

namespace {

// The shell command the USB route is expected to run to place a call; the tests append the tel:
// URI.
const QString kIntent = QStringLiteral("am start -a android.intent.action.CALL -d ");

LocalHardwareService &service()
{
    return LocalHardwareService::instance();
}

// A phone-sim control request that carries only a command name.
QJsonObject command(const QString &name)
{
    return { { QStringLiteral("command"), name } };
}

} // namespace

class BridgeSimCallsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void dial_data();
    void dial();
    void answer_data();
    void answer();
    void end_data();
    void end();
    void tones_data();
    void tones();
    void hold_data();
    void hold();
    void mute_data();
    void mute();
    void hostileNumbers_data();
    void hostileNumbers();
    void hostileTones_data();
    void hostileTones();

private:
    void setCable(bool plugged);
    void routeColumn();
    void useRoute();
    void startCall();
    void waitForShellLine(const QString &line, qsizetype since);

    std::unique_ptr<PhoneSimFixture> _phone;
    bool _cable = true;
};

void BridgeSimCallsTest::initTestCase()
{
    // Skips the whole test when adb is missing. Otherwise it starts phone-sim, attaches the bridge
    // and waits until the service has found adb.
    if (PhoneSimFixture::adbProgram().isEmpty())
        QSKIP("Debian's adb is not installed");
    _phone = std::make_unique<PhoneSimFixture>();
    QString error;
    QVERIFY2(_phone->start(&error), qPrintable(error));
    _phone->attachBridge();
    QVERIFY(QCoro::waitFor(service().getAdbPath()));
}

void BridgeSimCallsTest::init()
{
    // Each row starts with no call: any call on the sim is ended, and the test waits for idle so a
    // row never inherits a call left by the row before it.
    _phone->control(command(QStringLiteral("end")));
    QVERIFY(_phone->waitForCall(QStringLiteral("idle")));
}

void BridgeSimCallsTest::cleanupTestCase()
{
    // The service is a singleton that outlives this object, so its backend is cleared before the
    // fixture is released.
    service().setBackend({});
    _phone.reset();
}

// _cable mirrors the sim's USB link, which starts plugged, so consecutive rows on the same route
// skip the toggle. Plugging in waits for adb to reconnect, and unplugging waits for adb to report
// the device offline, so the next service call already sees the new state.
void BridgeSimCallsTest::setCable(bool plugged)
{
    if (plugged == _cable)
        return;
    const QJsonObject reply
        = _phone->control({ { QStringLiteral("command"), QStringLiteral("usb") },
            { QStringLiteral("linked"), plugged } });
    QVERIFY(reply.value(QStringLiteral("ok")).toBool());
    _cable = plugged;
    if (plugged)
        QVERIFY(_phone->reconnect());
    else
        QVERIFY(_phone->waitForAdbState(QStringLiteral("offline")));
}

void BridgeSimCallsTest::routeColumn()
{
    QTest::addColumn<bool>("cable");
}

// USB rows keep the cable in; hands-free rows pull it, so adb fails and the AT route is taken.
void BridgeSimCallsTest::useRoute()
{
    QFETCH(bool, cable);
    setCable(cable);
}

// Brings a call up for the rows that need one. On hands-free rows the cable is out, so this dial
// goes over AT even though "usb" is passed; the far end then picks up and the sim reports in_call.
void BridgeSimCallsTest::startCall()
{
    const QVariantMap dial = QCoro::waitFor(
        service().dialHardware(QStringLiteral("usb"), QStringLiteral("+919876543210")));
    QVERIFY(dial.value(QStringLiteral("success")).toBool());
    QVERIFY(
        _phone->control(command(QStringLiteral("pickup"))).value(QStringLiteral("ok")).toBool());
    QCOMPARE(_phone->call(), QStringLiteral("in_call"));
}

// Polls every 10 ms for up to 10 seconds, because a shell line can reach the sim after the awaited
// call has returned. On failure the missing line is the message.
void BridgeSimCallsTest::waitForShellLine(const QString &line, qsizetype since)
{
    const QDeadlineTimer deadline(10000);
    while (!_phone->shellLines(since).contains(line) && !deadline.hasExpired())
        QTest::qWait(10);
    QVERIFY2(_phone->shellLines(since).contains(line), qPrintable(line));
}

void BridgeSimCallsTest::dial_data()
{
    // The route column is added first, so every row begins with its cable flag; mode is the route
    // the service reports it used.
    routeColumn();
    QTest::addColumn<QString>("mode");
    QTest::newRow("usb") << true << "usb";
    QTest::newRow("hands-free") << false << "bluetooth";
}

void BridgeSimCallsTest::dial()
{
    useRoute();
    QFETCH(bool, cable);
    QFETCH(QString, mode);
    const qsizetype mark = _phone->logSize();
    // The number has blanks. The sim must receive +919876543210 either as one tel: intent over USB
    // or as ATD…; over hands-free, and never by both routes.
    const QVariantMap result = QCoro::waitFor(
        service().dialHardware(QStringLiteral("companion"), QStringLiteral("+91 98765 43210")));
    QCOMPARE(result.value(QStringLiteral("success")), QVariant(true));
    QCOMPARE(result.value(QStringLiteral("mode")).toString(), mode);
    // The call stays dialing until the far end picks up below.
    QCOMPARE(_phone->call(), QStringLiteral("dialing"));
    QCOMPARE(_phone->state().value(QStringLiteral("number")).toString(),
        QStringLiteral("+919876543210"));
    if (cable) {
        QCOMPARE(_phone->shellLines(mark),
            QStringList { kIntent + QStringLiteral("tel:+919876543210") });
        QVERIFY(_phone->atLines(mark).isEmpty());
    } else {
        QVERIFY(_phone->shellLines(mark).isEmpty());
        QCOMPARE(_phone->atLines(mark), QStringList { QStringLiteral("ATD+919876543210;") });
    }
    // The far end answers; the call is up on the phone.
    QVERIFY(
        _phone->control(command(QStringLiteral("pickup"))).value(QStringLiteral("ok")).toBool());
    QCOMPARE(_phone->call(), QStringLiteral("in_call"));
}

void BridgeSimCallsTest::answer_data()
{
    routeColumn();
    QTest::addColumn<QStringList>("shell");
    QTest::addColumn<QStringList>("at");
    // One answer sends two shell commands over USB, but only ATA over hands-free.
    QTest::newRow("usb") << true
                         << QStringList { "telecom accept-ringing-call",
                                "input keyevent KEYCODE_CALL" }
                         << QStringList {};
    QTest::newRow("hands-free") << false << QStringList {} << QStringList { "ATA" };
}

void BridgeSimCallsTest::answer()
{
    useRoute();
    QFETCH(QStringList, shell);
    QFETCH(QStringList, at);
    QVERIFY(_phone
                ->control({ { QStringLiteral("command"), QStringLiteral("ring") },
                    { QStringLiteral("number"), QStringLiteral("+919812345678") } })
                .value(QStringLiteral("ok"))
                .toBool());
    QCOMPARE(_phone->call(), QStringLiteral("ringing"));
    // The mark is taken after the sim starts ringing, so only the lines caused by the answer are
    // compared.
    const qsizetype mark = _phone->logSize();
    QVERIFY(QCoro::waitFor(service().answerHardwareCall()));
    QCOMPARE(_phone->call(), QStringLiteral("in_call"));
    QCOMPARE(_phone->shellLines(mark), shell);
    QCOMPARE(_phone->atLines(mark), at);
}

void BridgeSimCallsTest::end_data()
{
    routeColumn();
    QTest::newRow("usb") << true;
    QTest::newRow("hands-free") << false;
}

void BridgeSimCallsTest::end()
{
    useRoute();
    QFETCH(bool, cable);
    QVERIFY(_phone
                ->control({ { QStringLiteral("command"), QStringLiteral("ring") },
                    { QStringLiteral("number"), QStringLiteral("+919812345678") } })
                .value(QStringLiteral("ok"))
                .toBool());
    // The call is answered on the phone itself, so the desktop ends a call that is already up; the
    // answered call is also what produces the recording counted below.
    QVERIFY(
        _phone->control(command(QStringLiteral("answer"))).value(QStringLiteral("ok")).toBool());
    const QDir recordings(_phone->recordingsFolder());
    // Counts the recordings before the hang-up, so the check below sees exactly the one file this
    // call adds.
    const qsizetype before = recordings.entryList(QDir::Files).size();
    const qsizetype mark = _phone->logSize();
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    QCOMPARE(_phone->call(), QStringLiteral("idle"));
    // Every hang-up signal is sent, whichever ended the call.
    QCOMPARE(_phone->atLines(mark), (QStringList { "AT+CHUP", "ATH", "AT+CHLD=1" }));
    if (cable) {
        // keyevent 224 can arrive after endHardwareCall returns, so it is awaited and then
        // removed; the remaining lines must come in the fixed order listed.
        waitForShellLine(QStringLiteral("input keyevent 224"), mark);
        QStringList lines = _phone->shellLines(mark);
        lines.removeAll(QStringLiteral("input keyevent 224"));
        QCOMPARE(lines,
            (QStringList { "cmd telecom end-call", "telecom end-call", "input keyevent 79",
                "input keyevent 6", "service call phone 5" }));
    }
    // The phone recorded the answered call.
    QCOMPARE(recordings.entryList(QDir::Files).size(), before + 1);
}

void BridgeSimCallsTest::tones_data()
{
    routeColumn();
    QTest::addColumn<QString>("digit");
    QTest::addColumn<QString>("sent");
    // USB sends a key event named for the symbol, while hands-free sends AT+VTS with the symbol
    // followed by a semicolon.
    QTest::newRow("usb digit") << true << "7"
                               << "input keyevent KEYCODE_7";
    QTest::newRow("usb pound") << true << "#"
                               << "input keyevent KEYCODE_POUND";
    QTest::newRow("usb star") << true << "*"
                              << "input keyevent KEYCODE_STAR";
    QTest::newRow("hands-free digit") << false << "0"
                                      << "AT+VTS=0;";
    QTest::newRow("hands-free pound") << false << "#"
                                      << "AT+VTS=#;";
}

void BridgeSimCallsTest::tones()
{
    useRoute();
    QFETCH(bool, cable);
    QFETCH(QString, digit);
    QFETCH(QString, sent);
    startCall();
    const qsizetype mark = _phone->logSize();
    QVERIFY(QCoro::waitFor(service().sendHardwareDtmf(digit)));
    // The sim's tones field must then hold exactly the one symbol sent.
    QCOMPARE(_phone->state().value(QStringLiteral("tones")).toString(), digit);
    QCOMPARE(cable ? _phone->shellLines(mark) : _phone->atLines(mark), QStringList { sent });
}

void BridgeSimCallsTest::hold_data()
{
    routeColumn();
    QTest::addColumn<QStringList>("sent");
    // Over USB the same media-pause key both holds and resumes, while over hands-free hold and
    // resume are two different AT+CHLD values.
    QTest::newRow("usb") << true
                         << QStringList { "input keyevent KEYCODE_MEDIA_PAUSE",
                                "input keyevent KEYCODE_MEDIA_PAUSE" };
    QTest::newRow("hands-free") << false << QStringList { "AT+CHLD=2", "AT+CHLD=1" };
}

void BridgeSimCallsTest::hold()
{
    useRoute();
    QFETCH(bool, cable);
    QFETCH(QStringList, sent);
    startCall();
    const qsizetype mark = _phone->logSize();
    QVERIFY(QCoro::waitFor(service().toggleHold(true)));
    QCOMPARE(_phone->call(), QStringLiteral("held"));
    QVERIFY(QCoro::waitFor(service().toggleHold(false)));
    QCOMPARE(_phone->call(), QStringLiteral("in_call"));
    QCOMPARE(cable ? _phone->shellLines(mark) : _phone->atLines(mark), sent);
}

void BridgeSimCallsTest::mute_data()
{
    routeColumn();
    // After the cable flag comes whether a hands-free port is found. The usb-only row expects the
    // mute key twice, once to mute and once to unmute.
    QTest::addColumn<bool>("handsFree");
    QTest::addColumn<QStringList>("shell");
    // With both links the AT command sets the state and the toggling key stays unsent.
    QTest::newRow("both links") << true << true << QStringList {};
    QTest::newRow("hands-free only") << false << true << QStringList {};
    QTest::newRow("usb only") << true << false
                              << QStringList { "input keyevent KEYCODE_VOLUME_MUTE",
                                     "input keyevent KEYCODE_VOLUME_MUTE" };
}

void BridgeSimCallsTest::mute()
{
    useRoute();
    QFETCH(bool, handsFree);
    QFETCH(QStringList, shell);
    startCall();
    // The extra-serial-ports variable is saved. On usb-only rows it points at a no-port path under
    // the sim's root, and those rows then expect no AT lines.
    const QByteArray ports = qgetenv("TAVRO_EXTRA_SERIAL_PORTS");
    if (!handsFree)
        qputenv("TAVRO_EXTRA_SERIAL_PORTS",
            QFile::encodeName(_phone->root() + QStringLiteral("/no-port")));
    const qsizetype mark = _phone->logSize();
    QVERIFY(QCoro::waitFor(service().toggleMute(true)));
    // Both states are read before the variable is restored. The checks come after the restore, so
    // a failing QVERIFY, which returns early, cannot leave the variable changed for later rows.
    const bool muted = _phone->state().value(QStringLiteral("muted")).toBool();
    QVERIFY(QCoro::waitFor(service().toggleMute(false)));
    const bool unmuted = !_phone->state().value(QStringLiteral("muted")).toBool();
    qputenv("TAVRO_EXTRA_SERIAL_PORTS", ports);
    QVERIFY(muted);
    QVERIFY(unmuted);
    QCOMPARE(_phone->shellLines(mark), shell);
    // With a hands-free port, muting and unmuting set the state directly with AT+CMUT=1 and then
    // AT+CMUT=0.
    const QStringList at = handsFree ? QStringList { "AT+CMUT=1", "AT+CMUT=0" } : QStringList {};
    QCOMPARE(_phone->atLines(mark), at);
}

void BridgeSimCallsTest::hostileNumbers_data()
{
    routeColumn();
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("dialled");
    // Each row pairs a raw number with what must be dialled once everything but dial characters is
    // removed. For example, "%0Areboot%3B" keeps only the 0 and the 3, giving "03", and "+1 (555)
    // 010-9999" gives "+15550109999". Fullwidth and Arabic-Indic digits are not kept, so their
    // rows expect nothing to be sent. An empty expectation means nothing may reach the phone.
    const QList<std::pair<const char *, QPair<QString, QString>>> rows {
        { "command after ;", { "+91 98765 43210; reboot", "+919876543210" } },
        { "and-list", { "9876543210 && rm -rf /sdcard", "9876543210" } },
        { "command substitution", { "$(reboot)", "" } },
        { "back quotes", { "`reboot`9876", "9876" } },
        { "pipe", { "98765|sh", "98765" } },
        { "newline", { "98765\nreboot", "98765" } },
        { "single quotes", { "' ; reboot '", "" } },
        { "double quotes", { "\"; reboot; \"12", "12" } },
        { "status code", { "*#06#", "*#06#" } },
        { "hash first", { "#31#98765", "#31#98765" } },
        { "punctuation", { "+1 (555) 010-9999", "+15550109999" } },
        { "field separator", { "${IFS}reboot${IFS}1", "1" } },
        { "redirect out", { "98765 > /sdcard/owned", "98765" } },
        { "redirect in", { "98765 < /dev/zero", "98765" } },
        { "fullwidth digits", { QString::fromUtf8("１２３４５"), "" } },
        { "arabic-indic digits", { QString::fromUtf8("٩٨٧٦٥"), "" } },
        { "nul byte", { QString::fromUtf8("98765\0reboot", 12), "98765" } },
        { "percent escapes", { "%0Areboot%3B", "03" } },
        { "tel prefix", { "tel:98765#;reboot", "98765#" } },
        { "escaped semicolon", { "9876\\;reboot", "9876" } },
        { "background", { "98765 & reboot &", "98765" } },
        { "forwarding code", { "*21*98765#", "*21*98765#" } },
        { "blanks around", { "\t 98765 \r", "98765" } },
    };
    // Every row is added once for each route, with the route name as the prefix of its name.
    for (const bool cable : { true, false }) {
        for (const auto &[name, row] : rows) {
            QTest::addRow("%s %s", cable ? "usb" : "hands-free", name)
                << cable << row.first << row.second;
        }
    }
}

void BridgeSimCallsTest::hostileNumbers()
{
    useRoute();
    QFETCH(bool, cable);
    QFETCH(QString, number);
    QFETCH(QString, dialled);
    const qsizetype mark = _phone->logSize();
    // The result is not checked; the test judges only what reached the sim's shell and modem.
    QCoro::waitFor(service().dialHardware(QStringLiteral("usb"), number));
    const QStringList shell = _phone->shellLines(mark);
    const QStringList at = _phone->atLines(mark);
    // When nothing is left to dial, no shell or AT line may be sent and the sim must stay idle.
    if (dialled.isEmpty()) {
        QVERIFY(shell.isEmpty());
        QVERIFY(at.isEmpty());
        QCOMPARE(_phone->call(), QStringLiteral("idle"));
        return;
    }
    // Exactly the intended command reached the phone, and it ran alone.
    if (cable) {
        // The expected URI is built with the bridge's own telUri, so the comparison uses the
        // bridge's encoding of characters such as #.
        const QString uri = bridge::telUri(dialled);
        QCOMPARE(shell, QStringList { kIntent + uri });
        QJsonArray ran;
        // The ran field of the last shell entry lists each command the sim executed as an argument
        // array. Exactly one command must appear, with the URI as a single argument, so nothing in
        // the number split it or started a second command.
        for (const QJsonObject &entry : _phone->log(mark)) {
            if (entry.value(QStringLiteral("via")).toString() == u"shell")
                ran = entry.value(QStringLiteral("ran")).toArray();
        }
        const QJsonArray intent { "am", "start", "-a", "android.intent.action.CALL", "-d", uri };
        QCOMPARE(ran, QJsonArray { intent });
        QVERIFY(at.isEmpty());
    } else {
        QVERIFY(shell.isEmpty());
        // Over hands-free the modem must receive exactly one ATD line: the cleaned number followed
        // by a semicolon.
        QCOMPARE(at, QStringList { QStringLiteral("ATD") + dialled + u';' });
    }
    QCOMPARE(_phone->call(), QStringLiteral("dialing"));
    QCOMPARE(_phone->state().value(QStringLiteral("number")).toString(), dialled);
}

void BridgeSimCallsTest::hostileTones_data()
{
    routeColumn();
    QTest::addColumn<QString>("digit");
    // Each row holds something other than a single tone symbol: two digits, a command, a letter, a
    // substitution or nothing.
    for (const bool cable : { true, false }) {
        const char *route = cable ? "usb" : "hands-free";
        QTest::addRow("%s two digits", route) << cable << "12";
        QTest::addRow("%s command", route) << cable << "1;reboot";
        QTest::addRow("%s letter", route) << cable << "A";
        QTest::addRow("%s substitution", route) << cable << "$(id)";
        QTest::addRow("%s empty", route) << cable << "";
    }
}

void BridgeSimCallsTest::hostileTones()
{
    useRoute();
    QFETCH(QString, digit);
    startCall();
    const qsizetype mark = _phone->logSize();
    // The service still reports success, but nothing reaches the shell or the modem, and the sim's
    // tones stay empty.
    QVERIFY(QCoro::waitFor(service().sendHardwareDtmf(digit)));
    QVERIFY(_phone->shellLines(mark).isEmpty());
    QVERIFY(_phone->atLines(mark).isEmpty());
    QCOMPARE(_phone->state().value(QStringLiteral("tones")).toString(), QString());
}

QTEST_GUILESS_MAIN(BridgeSimCallsTest)
#include "bridge_sim_calls_test.moc"
