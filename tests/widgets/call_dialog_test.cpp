// The active call dialog against scripted server answers: the relay display and its timing, ending
// once, dismissing, the in-call controls, the outcome form and saving, the recording paths and a
// misbehaving server or phone.

#include "call_dialog_probe.h"
#include "core/base/clock.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "core/bridge/win_native_audio.h"
#include "scripted_http_server.h"
#include "stand_in_tools.h"
#include "views/calls/call_followup_picker.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/pill.h"
#include "widgets/theme.h"
#include "widgets/toast.h"
#include "widgets/wrapping_label.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTimeEdit>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

const QByteArray kStatusPath = "/api/v1/calls/7/status";
const QByteArray kEndPath = "/api/v1/calls/7/end";
const QByteArray kDispositionPath = "/api/v1/calls/7/disposition";

QByteArray status(const QByteArray &inner)
{
    return R"({"status":"success","data":)" + inner + "}";
}

LeadModel maya()
{
    LeadModel::Details details;
    details.company = QStringLiteral("Acme Foods");
    details.lastName = QStringLiteral("Patel");
    return LeadModel(31, QStringLiteral("Maya"), QStringLiteral("+14155550123"),
        QStringLiteral("contacted"), 80, details);
}

QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

class CallDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pendingRelayTurnsRedOnTheNinthSecond();
    void serverStatusDrivesTheDisplay_data();
    void serverStatusDrivesTheDisplay();
    void deviceLogEndTriggersOneRecordingFetch();
    void endClickedTwiceSendsOneEnd();
    void dismissLeavesTheCallRunning();
    void attemptZeroPollsAndEndsAgainstZero();
    void controlsToggleAndVolumeStepsOnlyOnJumps();
    void dispositionCarriesTheChosenStage_data();
    void dispositionCarriesTheChosenStage();
    void quickFollowupTimes_data();
    void quickFollowupTimes();
    void pickedDateAndTime();
    void scriptPanelFollowsTheScripts_data();
    void scriptPanelFollowsTheScripts();
    void quickSendsUseTemplatesOrBuiltIns_data();
    void quickSendsUseTemplatesOrBuiltIns();
    void failedSaveKeepsEverythingAndEndsOnce();
    void saveWithoutOutcomeOnlyReminds();
    void keyboardNeverEndsTheCall();
    void badStatusAnswersChangeNothing_data();
    void badStatusAnswersChangeNothing();
    void hungEndKeepsTheDialogUsable();
    void noLinkChecksTheServerAtMostFifteenTimes();
    void bluetoothOnlyFetchesNothing();
    void usbLinkPullsAndUploadsOnce();
    void phoneRefusingEverythingStillEnds();
    void narrowWindowSizesTheCard_data();
    void narrowWindowSizesTheCard();

private:
    ActiveCallDialog *openDialog(qint64 id = 7, std::optional<qint64> queue = std::nullopt,
        const QSize &size = QSize(1280, 900));
    int requestsTo(const QByteArray &method, const QByteArray &path) const;
    QList<RecordedRequest> requests(const QByteArray &path) const;
    // Test mode off, the stand-in tools alone on PATH and the Linux back-end with an empty sysfs.
    void realBridge();

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    std::unique_ptr<QWidget> _host;
    QPointer<ActiveCallDialog> _dialog;
    std::unique_ptr<testing::StandInTools> _tools;
    QTemporaryDir _sysfs;
};

void CallDialogTest::initTestCase()
{
    QVERIFY(_appData.isValid());
    qputenv("APPDATA", _appData.path().toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    applyApplicationLook();
    QVERIFY(_server.listen());
}

void CallDialogTest::init()
{
    qputenv("TAVRO_TEST_MODE", "1");
    _server.reset();
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200, status(R"({"verification_status":"pending_relay"})")));
    _server.route("GET", "/api/v1/templates",
        ScriptedResponse::json(200, R"({"status":"success","data":{"templates":[]}})"));
    _server.route("GET", "/api/v1/scripts",
        ScriptedResponse::json(200, R"({"status":"success","data":{"scripts":[]}})"));
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-call");
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
    Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(10, 0)));
    ActiveCallDialog::setIntervalsForTests(std::chrono::milliseconds(1000),
        std::chrono::milliseconds(100), std::chrono::milliseconds(40));
}

void CallDialogTest::cleanup()
{
    if (_dialog)
        _dialog->reject();
    _host.reset();
    _server.waitUntilQuiet();
    ActiveCallDialog::setIntervalsForTests({}, {}, {});
    Clock::setFixed({});
    WinNativeAudio::setKeySinkForTests({});
    qputenv("TAVRO_TEST_MODE", "1");
    LocalHardwareService::instance().setBackend(createDefaultHardwareBackend());
    _tools.reset();
}

ActiveCallDialog *CallDialogTest::openDialog(
    qint64 id, std::optional<qint64> queue, const QSize &size)
{
    _host = std::make_unique<QWidget>();
    _host->setObjectName(QStringLiteral("callHost"));
    if (!showActive(_host.get(), size))
        return nullptr;
    _dialog = new ActiveCallDialog(maya(), id, queue, _host.get());
    _dialog->open();
    settle();
    return _dialog;
}

int CallDialogTest::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    int count = 0;
    for (const RecordedRequest &request : _server.requests())
        count += request.method == method && request.path() == path;
    return count;
}

QList<RecordedRequest> CallDialogTest::requests(const QByteArray &path) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : _server.requests())
        if (request.path() == path)
            found << request;
    return found;
}

void CallDialogTest::realBridge()
{
    qunsetenv("TAVRO_TEST_MODE");
    _tools = std::make_unique<testing::StandInTools>();
    _tools->install(QStringLiteral("adb"));
    QDir().mkpath(_tools->root() + QStringLiteral("/tmp"));
    qputenv("TMPDIR", (_tools->root() + QStringLiteral("/tmp")).toUtf8());
    qunsetenv("ANDROID_HOME");
    auto backend = std::make_shared<PosixTools>();
    backend->setSysfsRoot(_sysfs.path());
    backend->setSystemSerialPorts(false);
    LocalHardwareService::instance().setBackend(backend);
    LocalHardwareService::instance().setApi(nullptr);
    // Every key the dialog sends is taken here, never by the system.
    WinNativeAudio::setKeySinkForTests([](quint8) {}, [] { return true; });
}

void CallDialogTest::pendingRelayTurnsRedOnTheNinthSecond()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    dialog->talkTimer()->stop();
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= 2; }));
    QCOMPARE(probe.statusTone(), QStringLiteral("blue"));
    QCOMPARE(probe.timerChip()->text(), QStringLiteral("Dialing: 00:00"));
    saveScreenshot(dialog, "call_dialog_pending");
    for (int i = 0; i < 8; ++i)
        probe.tick();
    QCOMPARE(dialog->elapsedSeconds(), 8);
    QCOMPARE(probe.statusTone(), QStringLiteral("blue"));
    QCOMPARE(probe.statusText(),
        QStringLiteral("📡 Sending direct dial command to your mobile phone app..."));
    probe.tick();
    QCOMPARE(probe.statusTone(), QStringLiteral("red"));
    QCOMPARE(probe.statusText(),
        QStringLiteral(
            "⚠️ Phone app waiting for dispatch. Keep TAVRO Companion open on phone."));
    QCOMPARE(probe.timerChip()->text(), QStringLiteral("Dialing: 00:09"));
    // Polls that keep answering "pending_relay" do not bring the blue back.
    const int polls = requestsTo("GET", kStatusPath);
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= polls + 2; }));
    QCOMPARE(probe.statusTone(), QStringLiteral("red"));
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    saveScreenshot(dialog, "call_dialog_waiting_red");
    probe.scrollTo("saveOutcomeButton");
    saveScreenshot(dialog, "call_dialog_waiting_lower");

    // A phone that takes the command turns it green at once.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(
            200, status(R"({"verification_status":"verified_active","talk_seconds":65})")));
    QVERIFY(waitFor([&] { return probe.statusTone() == QStringLiteral("green"); }));
    QCOMPARE(probe.timerChip()->text(), QStringLiteral("Talk Time: 01:05"));
    QCOMPARE(probe.statusText(),
        QStringLiteral("📞 Call active on phone SIM • Real cellular talk time in progress"));
    saveScreenshot(dialog, "call_dialog_talking");
}

void CallDialogTest::serverStatusDrivesTheDisplay_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("save");
    QTest::newRow("device log 37 s")
        << QByteArray(R"({"verification_status":"verified_by_device_log",)"
                      R"("verified_duration_seconds":37,"talk_seconds":30})")
        << "Real Time: 00:37" << true << "Save Outcome & Finish";
    QTest::newRow("ended at 0") << QByteArray(R"({"verification_status":"relay_ended"})")
                                << "No Answer: 00:00" << true << "Save Outcome & Finish";
    QTest::newRow("dialing") << QByteArray(R"({"verification_status":"relay_dialing"})")
                             << "Dialing: 00:00" << false << "Save Outcome & Complete";
    QTest::newRow("no status is pending") << QByteArray(R"({"talk_seconds":12})")
                                          << "Dialing: 00:00" << false << "Save Outcome & Complete";
}

void CallDialogTest::serverStatusDrivesTheDisplay()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, chip);
    QFETCH(bool, ended);
    QFETCH(QString, save);
    _server.route("GET", kStatusPath, ScriptedResponse::json(200, status(answer)));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    dialog->talkTimer()->stop();
    ActiveCallDialogProbe probe { dialog };
    QVERIFY2(waitFor([&] {
        return probe.timerChip()->text() == chip && requestsTo("GET", kStatusPath) >= 2;
    }),
        qPrintable(probe.timerChip()->text()));
    // Later polls with the same answer keep it.
    const int polls = requestsTo("GET", kStatusPath);
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= polls + 3; }));
    QCOMPARE(probe.timerChip()->text(), chip);
    QCOMPARE(dialog->callEnded(), ended);
    QCOMPARE(isShown(probe.endCallButton()), !ended);
    QCOMPARE(isShown(probe.endCallNowButton()), !ended);
    QCOMPARE(shownText(probe.saveButton()), save);
    QCOMPARE(findByName<QLabel>(dialog, "callStateLabel")->text(),
        ended ? QStringLiteral("CALL ENDED") : QStringLiteral("CALLING NOW"));
    if (ended) {
        QCOMPARE(probe.statusText(),
            QStringLiteral("🔴 Call disconnected from phone. Please select outcome disposition and "
                           "save below."));
        QVERIFY(!dialog->talkTimer()->isActive());
        saveScreenshot(dialog,
            QStringLiteral("call_dialog_ended_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    }
}

void CallDialogTest::deviceLogEndTriggersOneRecordingFetch()
{
    // No link is up (the stand-in tools alone, no adb device): the end starts the server checks,
    // once, however many polls report the end.
    realBridge();
    _tools->rule(
        QStringLiteral("adb"), QStringLiteral("devices"), 0, "List of devices attached\n\n");
    ActiveCallDialog::setIntervalsForTests(std::chrono::milliseconds(1000),
        std::chrono::milliseconds(50), std::chrono::milliseconds(200));
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200,
            status(R"({"verification_status":"verified_by_device_log",)"
                   R"("verified_duration_seconds":37})")));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(waitFor([&] { return dialog->recordingPollTimer()->isActive(); }));
    QVERIFY(waitFor([&] { return dialog->recordingChecks() >= 3; }, 8000));
    // The checks count on: no later poll restarted them.
    int last = dialog->recordingChecks();
    for (int i = 0; i < 5; ++i) {
        QVERIFY(waitFor([&] { return dialog->recordingChecks() > last; }, 8000));
        QVERIFY(dialog->recordingChecks() == last + 1);
        last = dialog->recordingChecks();
    }
    QCOMPARE(dialog->formattedTime(), QStringLiteral("00:37"));
    QCOMPARE(dialog->timeLabel(), QStringLiteral("Real Time: "));
}

void CallDialogTest::endClickedTwiceSendsOneEnd()
{
    _server.route(
        "POST", kEndPath, ScriptedResponse::json(200, R"({"status":"success"})").withDelay(300));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    for (int i = 0; i < 3; ++i)
        probe.tick();
    QTest::mouseClick(probe.endCallButton(), Qt::LeftButton);
    QTest::mouseClick(probe.endCallButton(), Qt::LeftButton);
    QTest::mouseClick(probe.endCallNowButton(), Qt::LeftButton);
    QVERIFY(dialog->isEnding());
    QCOMPARE(shownText(probe.endCallButton()), QStringLiteral("Ending..."));
    QCOMPARE(shownText(probe.endCallNowButton()), QStringLiteral("Ending Call..."));
    QVERIFY(!probe.endCallButton()->isEnabled());
    saveScreenshot(dialog, "call_dialog_ending");
    QVERIFY(waitFor([&] { return dialog->callEnded(); }));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    QCOMPARE(bodyOf(requests(kEndPath).first()).value("duration_seconds").toInt(), 3);
    QCOMPARE(dialog->verificationStatus(), QStringLiteral("relay_ended"));
    QCOMPARE(Toast::find(dialog)->text(),
        QStringLiteral("🔴 Call terminated. Please record call outcome below."));
    QCOMPARE(Toast::find(dialog)->colour(), QColor(theme::toastRed));
    QCOMPARE(dialog->timeLabel(), QStringLiteral("Real Time: "));
    // The talk timer stopped with the end.
    QTest::qWait(1200);
    QCOMPARE(dialog->elapsedSeconds(), 3);
    QCOMPARE(requestsTo("POST", kEndPath), 1);
}

void CallDialogTest::dismissLeavesTheCallRunning()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QSignalSpy finished(dialog, &QDialog::finished);
    ActiveCallDialogProbe probe { dialog };
    QCOMPARE(shownText(probe.dismissButton()), QStringLiteral("Cancel / Dismiss"));
    click(probe.dismissButton());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QVERIFY(!dialog->statusPollTimer()->isActive());
    QVERIFY(!dialog->talkTimer()->isActive());
    _server.waitUntilQuiet();
    const int polls = requestsTo("GET", kStatusPath);
    QTest::qWait(400);
    QCOMPARE(requestsTo("GET", kStatusPath), polls);
    QCOMPARE(requestsTo("POST", kEndPath), 0);
    QCOMPARE(requestsTo("POST", kDispositionPath), 0);
}

void CallDialogTest::attemptZeroPollsAndEndsAgainstZero()
{
    _server.route("GET", "/api/v1/calls/0/status",
        ScriptedResponse::json(200, status(R"({"verification_status":"relay_dialing"})")));
    ActiveCallDialog *dialog = openDialog(0);
    QVERIFY(dialog);
    QVERIFY(waitFor([&] {
        return requestsTo("GET", "/api/v1/calls/0/status") >= 2
            && dialog->verificationStatus() == QStringLiteral("relay_dialing");
    }));
    ActiveCallDialogProbe probe { dialog };
    click(probe.endCallButton());
    QVERIFY(waitFor([&] { return dialog->callEnded(); }));
    QCOMPARE(requestsTo("POST", "/api/v1/calls/0/end"), 1);
    click(findByName<ChoiceChip>(dialog, "outcomeChip_interested"));
    click(probe.saveButton());
    QVERIFY(waitFor([&] { return requestsTo("POST", "/api/v1/calls/0/disposition") == 1; }));
    QVERIFY(waitFor([&] { return !_dialog || !_dialog->isVisible(); }));
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

void CallDialogTest::controlsToggleAndVolumeStepsOnlyOnJumps()
{
    realBridge();
    QList<quint8> keys;
    WinNativeAudio::setKeySinkForTests([&keys](quint8 code) { keys << code; }, [] { return true; });
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    auto *slider = findByName<QSlider>(dialog, "volumeSlider");
    QCOMPARE(slider->value(), 85);
    QCOMPARE(findByName<QLabel>(dialog, "volumeLabel")->text(), QStringLiteral("85%"));

    // A slow drag: one-point moves never send a key.
    for (int v = 84; v >= 70; --v)
        slider->setValue(v);
    QVERIFY(!keys.contains(WinNativeAudio::kVolumeDown));
    // A tap far down the track: one step down.
    slider->setValue(85);
    keys.clear();
    slider->setValue(20);
    QCOMPARE(keys.count(WinNativeAudio::kVolumeDown), 1);
    QCOMPARE(keys.count(WinNativeAudio::kVolumeUp), 0);
    QCOMPARE(dialog->volume(), 0.20);
    QCOMPARE(findByName<QLabel>(dialog, "volumeLabel")->text(), QStringLiteral("20%"));
    keys.clear();
    slider->setValue(90);
    QCOMPARE(keys, QList<quint8> { WinNativeAudio::kVolumeUp });

    click(findByName<QPushButton>(dialog, "muteButton"));
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "muteButton")), QStringLiteral("Unmute"));
    QCOMPARE(findByName<Pill>(dialog, "muteBadge")->text(), QStringLiteral("Muted"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)
            && Toast::find(dialog)->text() == QStringLiteral("🔇 Microphone Muted (PC & Bluetooth)");
    }));
    QCOMPARE(Toast::find(dialog)->duration(), 1000);
    click(findByName<QPushButton>(dialog, "holdButton"));
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "holdButton")), QStringLiteral("Resume"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)->text() == QStringLiteral("⏸️ Call placed on hold");
    }));

    click(findByName<QPushButton>(dialog, "keypadButton"));
    QVERIFY(isShown(findByName(dialog, "keypadPanel")));
    QCOMPARE(
        shownText(findByName<QPushButton>(dialog, "keypadButton")), QStringLiteral("Hide Keypad"));
    for (const char *name : { "keypadKey5", "keypadKeyStar", "keypadKeyHash" })
        click(findByName<QPushButton>(dialog, name));
    QCOMPARE(dialog->dtmfSent(), QStringLiteral("5*#"));
    QCOMPARE(findByName<QLabel>(dialog, "dtmfSentLabel")->text(), QStringLiteral("DTMF Sent: 5*#"));
    QCOMPARE(Toast::find(dialog)->text(), QStringLiteral("Tone \"#\" transmitted to line"));
    QCOMPARE(Toast::find(dialog)->duration(), 600);

    keys.clear();
    auto *menu = findByName<QPushButton>(dialog, "audioRouteButton")->menu();
    menu->findChild<QAction *>("audioRoute1")->trigger();
    QCOMPARE(dialog->audioRoute(), QStringLiteral("Phone Earpiece"));
    QCOMPARE(keys, QList<quint8> { WinNativeAudio::kMediaPlayPause });
    QCOMPARE(Toast::find(dialog)->text(), QStringLiteral("📱 Audio transferred to Phone Earpiece"));
    menu->findChild<QAction *>("audioRoute2")->trigger();
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "audioRouteButton")),
        QStringLiteral("Bluetooth Headset"));
    QCOMPARE(keys.size(), 1);
    saveScreenshot(dialog, "call_dialog_keypad_muted");
}

void CallDialogTest::dispositionCarriesTheChosenStage_data()
{
    QTest::addColumn<QStringList>("stageClicks");
    QTest::addColumn<QJsonValue>("leadStatus");
    QTest::newRow("dnc") << QStringList { "stageChip_dnc" } << QJsonValue("dnc");
    QTest::newRow("auto untouched") << QStringList {} << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("auto after another") << QStringList { "stageChip_qualified", "stageChip_auto" }
                                        << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("converted") << QStringList { "stageChip_converted" } << QJsonValue("converted");
}

void CallDialogTest::dispositionCarriesTheChosenStage()
{
    QFETCH(QStringList, stageClicks);
    QFETCH(QJsonValue, leadStatus);
    ActiveCallDialog *dialog = openDialog(7, 55);
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    QVERIFY(findByName<ChoiceChip>(dialog, "stageChip_auto")->isSelected());
    click(findByName<ChoiceChip>(dialog, "outcomeChip_busy"));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested"));
    QVERIFY(findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested")->isSelected());
    QVERIFY(!findByName<ChoiceChip>(dialog, "outcomeChip_busy")->isSelected());
    for (const QString &name : stageClicks)
        click(findByName<ChoiceChip>(dialog, name));
    QTest::keyClicks(findByName<QPlainTextEdit>(dialog, "notesEdit"), "  Wants a quote");
    QTest::keyClick(findByName<QPlainTextEdit>(dialog, "notesEdit"), Qt::Key_Return);
    QTest::keyClicks(findByName<QPlainTextEdit>(dialog, "notesEdit"), "by Friday  ");
    click(findByName<QPushButton>(dialog, "followupTomorrow"));
    typeInto(findByName<QLineEdit>(dialog, "callbackNoteEdit"), "  Send quote  ");
    QSignalSpy finished(dialog, &QDialog::finished);
    click(probe.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    // Saving while the call ran ended it first, with one end request.
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    const QJsonObject body = bodyOf(requests(kDispositionPath).first());
    QCOMPARE(body.value("disposition").toString(), QStringLiteral("callback_requested"));
    QCOMPARE(body.value("notes").toString(), QStringLiteral("Wants a quote\nby Friday"));
    QCOMPARE(body.value("lead_status"), leadStatus);
    QCOMPARE(body.value("followup_datetime").toString(), QStringLiteral("2025-03-15 10:00:00"));
    QCOMPARE(body.value("followup_title").toString(), QStringLiteral("Send quote"));
    QCOMPARE(body.value("queue_id").toInteger(), 55);
    // The feed reloads after the save.
    QVERIFY(waitFor([&] {
        for (const RecordedRequest &r : _server.requests())
            if (r.path().startsWith("/api/v1/scheduler"))
                return true;
        return false;
    }));
}

void CallDialogTest::quickFollowupTimes_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<QString>("shown");
    const QDateTime late(QDate(2025, 3, 14), QTime(23, 30));
    QTest::newRow("tomorrow at 23:30")
        << late << "followupTomorrow" << QDateTime(QDate(2025, 3, 15), QTime(10, 0))
        << "15 Mar 2025, 10:00 AM";
    QTest::newRow("three days") << late << "followupPlusThreeDays"
                                << QDateTime(QDate(2025, 3, 17), QTime(11, 0))
                                << "17 Mar 2025, 11:00 AM";
    QTest::newRow("an hour over midnight")
        << late << "followupPlusHour" << QDateTime(QDate(2025, 3, 15), QTime(0, 30))
        << "15 Mar 2025, 12:30 AM";
    QTest::newRow("year end") << QDateTime(QDate(2025, 12, 31), QTime(9, 15, 42))
                              << "followupPlusHour"
                              << QDateTime(QDate(2025, 12, 31), QTime(10, 15, 42))
                              << "31 Dec 2025, 10:15 AM";
}

void CallDialogTest::quickFollowupTimes()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, button);
    QFETCH(QDateTime, expected);
    QFETCH(QString, shown);
    Clock::setFixed(now);
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    auto *pick = findByName<QPushButton>(dialog, "pickFollowupButton");
    QCOMPARE(shownText(pick), QStringLiteral("Pick Date & Time"));
    QVERIFY(!isShown(findByName(dialog, "clearFollowupButton")));
    click(findByName<QPushButton>(dialog, button));
    QCOMPARE(dialog->followupAt(), expected);
    QCOMPARE(shownText(pick), shown);
    QCOMPARE(pick->accessibleName(), shown);
    auto *clear = findByName<QToolButton>(dialog, "clearFollowupButton");
    QVERIFY(isShown(clear));
    QCOMPARE(clear->toolTip(), QStringLiteral("Clear scheduled time"));
    click(clear);
    QCOMPARE(dialog->followupAt(), std::nullopt);
    QCOMPARE(shownText(pick), QStringLiteral("Pick Date & Time"));
}

void CallDialogTest::pickedDateAndTime()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    click(findByName<QPushButton>(dialog, "pickFollowupButton"));
    CallFollowupPicker *dates = nullptr;
    QVERIFY(waitFor([&] {
        dates = dialog->window()->findChild<CallFollowupPicker *>("followupDatePicker");
        return dates && dates->isVisible();
    }));
    // Today to 180 days on; tomorrow first.
    QCOMPARE(dates->calendar()->minimumDate(), QDate(2025, 3, 14));
    QCOMPARE(dates->calendar()->maximumDate(), QDate(2025, 9, 10));
    QCOMPARE(dates->calendar()->selectedDate(), QDate(2025, 3, 15));
    saveScreenshot(dialog, "call_dialog_date_picker");
    // A day before today cannot be chosen.
    dates->calendar()->setSelectedDate(QDate(2025, 3, 1));
    QCOMPARE(dates->calendar()->selectedDate(), QDate(2025, 3, 14));
    dates->calendar()->setSelectedDate(QDate(2026, 1, 1));
    QCOMPARE(dates->calendar()->selectedDate(), QDate(2025, 9, 10));
    dates->calendar()->setSelectedDate(QDate(2025, 3, 14));
    click(dates->okButton());
    CallFollowupPicker *times = nullptr;
    QVERIFY(waitFor([&] {
        times = dialog->window()->findChild<CallFollowupPicker *>("followupTimePicker");
        return times && times->isVisible();
    }));
    QCOMPARE(times->timeEdit()->time(), QTime(10, 30));
    // A time already past today is kept as chosen.
    times->timeEdit()->setTime(QTime(8, 5));
    saveScreenshot(dialog, "call_dialog_time_picker");
    click(times->okButton());
    QVERIFY(waitFor([&] { return dialog->followupAt().has_value(); }));
    QCOMPARE(*dialog->followupAt(), QDateTime(QDate(2025, 3, 14), QTime(8, 5)));

    // Cancelling the second step changes nothing.
    click(findByName<QPushButton>(dialog, "pickFollowupButton"));
    QVERIFY(waitFor([&] {
        dates = dialog->window()->findChild<CallFollowupPicker *>("followupDatePicker");
        return dates && dates->isVisible();
    }));
    QCOMPARE(dates->calendar()->selectedDate(), QDate(2025, 3, 14));
    click(dates->okButton());
    QVERIFY(waitFor([&] {
        times = dialog->window()->findChild<CallFollowupPicker *>("followupTimePicker");
        return times && times->isVisible();
    }));
    QCOMPARE(times->timeEdit()->time(), QTime(8, 5));
    click(times->cancelButton());
    QTest::qWait(50);
    QCOMPARE(*dialog->followupAt(), QDateTime(QDate(2025, 3, 14), QTime(8, 5)));
}

void CallDialogTest::scriptPanelFollowsTheScripts_data()
{
    QTest::addColumn<QByteArray>("scripts");
    QTest::addColumn<bool>("selector");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("objection");
    QTest::newRow("none") << QByteArray("[]") << false
                          << "\"Hi Maya, thanks for connecting regarding Acme Foods.\""
                          << "";
    QTest::newRow("one") << QByteArray(R"([{"name":"Intro","greeting":"Hello {first_name} from )"
                                       R"({agent_name}","objections_json":[{"objection":"Price",)"
                                       R"("response":"We match any quote"}]}])")
                         << false << "\"Hello Maya from Amira Khan\""
                         << "Objection tip (Price): We match any quote";
    QTest::newRow("two") << QByteArray(
        R"([{"greeting":"First {first_name}"},)"
        R"({"name":"Renewal","greeting":"Second","objections_json":[]}])")
                         << true << "\"First Maya\""
                         << "";
}

void CallDialogTest::scriptPanelFollowsTheScripts()
{
    QFETCH(QByteArray, scripts);
    QFETCH(bool, selector);
    QFETCH(QString, text);
    QFETCH(QString, objection);
    _server.route("GET", "/api/v1/scripts",
        ScriptedResponse::json(200, R"({"status":"success","data":{"scripts":)" + scripts + "}}"));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    auto *script = findByName<WrappingLabel>(dialog, "scriptText");
    QVERIFY2(waitFor([&] { return script->text() == text; }), qPrintable(script->text()));
    auto *combo = findByName<QComboBox>(dialog, "scriptSelector");
    QCOMPARE(isShown(combo), selector);
    QCOMPARE(isShown(findByName(dialog, "objectionText")), !objection.isEmpty());
    QCOMPARE(findByName<WrappingLabel>(dialog, "objectionText")->text(), objection);
    if (selector) {
        QCOMPARE(combo->itemText(0), QStringLiteral("Script 1"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Renewal"));
        combo->activated(1);
        QCOMPARE(script->text(), QStringLiteral("\"Second\""));
        saveScreenshot(dialog, "call_dialog_two_scripts");
    }
}

void CallDialogTest::quickSendsUseTemplatesOrBuiltIns_data()
{
    QTest::addColumn<QByteArray>("templates");
    QTest::addColumn<QString>("sms");
    QTest::addColumn<QString>("whatsApp");
    QTest::newRow("built-in") << QByteArray("[]")
                              << "Hi Maya, thank you for speaking with Amira Khan."
                              << "Hi Maya, thank you for speaking with Amira Khan. - Acme Foods";
    QTest::newRow("first template")
        << QByteArray(R"([{"body":"Quote for {company}, {first_name}"},{"body":"other"}])")
        << "Quote for Acme Foods, Maya"
        << "Quote for Acme Foods, Maya";
}

void CallDialogTest::quickSendsUseTemplatesOrBuiltIns()
{
    QFETCH(QByteArray, templates);
    QFETCH(QString, sms);
    QFETCH(QString, whatsApp);
    _server.route("GET", "/api/v1/templates",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"templates":)" + templates + "}}"));
    _server.route("POST", "/api/v1/companion/sms",
        ScriptedResponse::json(200, R"({"status":"success","data":{"id":1}})"));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(waitFor([&] { return requestsTo("GET", "/api/v1/templates") == 1; }));
    _server.waitUntilQuiet(100);
    click(findByName<QPushButton>(dialog, "quickSmsButton"));
    QVERIFY(waitFor([&] { return requestsTo("POST", "/api/v1/companion/sms") == 1; }));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)
            && Toast::find(dialog)->text()
            == QStringLiteral("✓ SMS template queued on mobile SIM!");
    }));
    QCOMPARE(bodyOf(requests("/api/v1/companion/sms").at(0)).value("message").toString(), sms);
    click(findByName<QPushButton>(dialog, "quickWhatsAppButton"));
    QVERIFY(waitFor([&] { return requestsTo("POST", "/api/v1/companion/sms") == 2; }));
    const QJsonObject second = bodyOf(requests("/api/v1/companion/sms").at(1));
    QCOMPARE(second.value("message").toString(), whatsApp);
    QCOMPARE(second.value("channel").toString(), QStringLiteral("whatsapp_business"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)->text()
            == QStringLiteral("💬 Opening WhatsApp Business on your phone for Maya Patel...");
    }));
    // A refused send is reported in amber.
    _server.route("POST", "/api/v1/companion/sms",
        ScriptedResponse::json(422, R"({"status":"error","message":"No phone"})"));
    click(findByName<QPushButton>(dialog, "quickSmsButton"));
    QVERIFY(waitFor(
        [&] { return Toast::find(dialog)->text() == QStringLiteral("Could not queue SMS."); }));
    QCOMPARE(Toast::find(dialog)->colour(), QColor(theme::toastAmber));
}

void CallDialogTest::failedSaveKeepsEverythingAndEndsOnce()
{
    _server.route("POST", kDispositionPath,
        ScriptedResponse::json(500, R"({"status":"error","message":"Database is busy"})"));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    click(findByName<ChoiceChip>(dialog, "outcomeChip_interested"));
    click(findByName<ChoiceChip>(dialog, "stageChip_qualified"));
    QTest::keyClicks(findByName<QPlainTextEdit>(dialog, "notesEdit"), "Budget approved");
    click(findByName<QPushButton>(dialog, "followupPlusThreeDays"));
    typeInto(findByName<QLineEdit>(dialog, "callbackNoteEdit"), "Call the CFO");
    QCOMPARE(shownText(probe.saveButton()), QStringLiteral("Save Outcome & Complete"));
    click(probe.saveButton());
    QVERIFY(waitFor(
        [&] { return requestsTo("POST", kDispositionPath) == 1 && !dialog->isSubmitting(); }));
    QVERIFY(isShown(dialog));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog) && Toast::find(dialog)->text().contains("Database is busy");
    }));
    QCOMPARE(Toast::find(dialog)->colour(), QColor(theme::red500));
    QCOMPARE(shownText(probe.saveButton()), QStringLiteral("Save Outcome & Finish"));
    QVERIFY(findByName<ChoiceChip>(dialog, "outcomeChip_interested")->isSelected());
    QVERIFY(findByName<ChoiceChip>(dialog, "stageChip_qualified")->isSelected());
    QCOMPARE(findByName<QPlainTextEdit>(dialog, "notesEdit")->toPlainText(),
        QStringLiteral("Budget approved"));
    QCOMPARE(
        findByName<QLineEdit>(dialog, "callbackNoteEdit")->text(), QStringLiteral("Call the CFO"));
    QCOMPARE(dialog->followupAt(), QDateTime(QDate(2025, 3, 17), QTime(11, 0)));
    QVERIFY(dialog->callEnded());
    QVERIFY(!isShown(probe.endCallButton()));
    settle();
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    saveScreenshot(dialog, "call_dialog_failed_save");
    probe.scrollTo("saveOutcomeButton");
    saveScreenshot(dialog, "call_dialog_failed_save_footer");

    // The server is back: the second press only repeats the save.
    _server.route("POST", kDispositionPath, ScriptedResponse::json(200, R"({"status":"success"})"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(probe.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QCOMPARE(requestsTo("POST", kDispositionPath), 2);
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    QCOMPARE(bodyOf(requests(kDispositionPath).at(1)), bodyOf(requests(kDispositionPath).at(0)));
}

void CallDialogTest::saveWithoutOutcomeOnlyReminds()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    click(probe.saveButton());
    QCOMPARE(
        Toast::find(dialog)->text(), QStringLiteral("Please select an outcome for this call."));
    QCOMPARE(Toast::find(dialog)->duration(), 4000);
    QTest::qWait(100);
    QVERIFY(!dialog->callEnded());
    QCOMPARE(requestsTo("POST", kEndPath), 0);
    QCOMPARE(requestsTo("POST", kDispositionPath), 0);
}

void CallDialogTest::keyboardNeverEndsTheCall()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    auto *notes = findByName<QPlainTextEdit>(dialog, "notesEdit");
    // It opens on the notes, not on a button that ends the call.
    QVERIFY(waitFor([&] { return QApplication::focusWidget() == notes; }));
    QTest::keyClicks(notes, "line one");
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClick(notes, Qt::Key_Enter);
    QTest::keyClicks(notes, "line three");
    QCOMPARE(notes->toPlainText(), QStringLiteral("line one\n\nline three"));
    QTest::keyClick(notes, Qt::Key_Escape);
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::qWait(100);
    QVERIFY(isShown(dialog));
    QCOMPARE(requestsTo("POST", kEndPath), 0);
    QVERIFY(!dialog->callEnded());

    // Tab reaches every control, each with its visible text as accessible name.
    QSet<QWidget *> reached;
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (!isShown(button) || !button->isEnabled())
            continue;
        QVERIFY2(reached.contains(button), qPrintable(button->objectName()));
        const QString name = button->accessibleName();
        const QString expected
            = shownText(button).isEmpty() ? button->toolTip() : shownText(button);
        QVERIFY2(name == expected, qPrintable(button->objectName() + ": " + name));
    }
    QVERIFY(reached.contains(notes));
    QVERIFY(reached.contains(findByName(dialog, "volumeSlider")));
    QVERIFY(reached.contains(findByName(dialog, "callbackNoteEdit")));
    QCOMPARE(requestsTo("POST", kEndPath), 0);
}

void CallDialogTest::badStatusAnswersChangeNothing_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("wrong types") << QByteArray("types");
    QTest::newRow("data not an object") << QByteArray("array");
    QTest::newRow("server error") << QByteArray("500");
    QTest::newRow("connection cut") << QByteArray("cut");
    QTest::newRow("not JSON") << QByteArray("garbage");
}

void CallDialogTest::badStatusAnswersChangeNothing()
{
    QFETCH(QByteArray, kind);
    ScriptedResponse bad = ScriptedResponse::cut();
    if (kind == "types")
        bad = ScriptedResponse::json(200,
            status(R"({"verification_status":5,"talk_seconds":"99","verified_duration_seconds":)"
                   R"([1],"has_recording":"true"})"));
    else if (kind == "array")
        bad = ScriptedResponse::json(200, R"({"status":"success","data":[1,2]})");
    else if (kind == "500")
        bad = ScriptedResponse::json(500, R"({"status":"error"})");
    else if (kind == "garbage")
        bad = ScriptedResponse::raw(200, "application/json", "{not json");
    ActiveCallDialog::setIntervalsForTests(std::chrono::milliseconds(100),
        std::chrono::milliseconds(100), std::chrono::milliseconds(40));
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200, status(R"({"verification_status":"relay_dialing"})")));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(
        waitFor([&] { return dialog->verificationStatus() == QStringLiteral("relay_dialing"); }));
    // The server drops mid-call: the display keeps its last state and the timer its pace.
    _server.route("GET", kStatusPath, bad);
    const int polls = requestsTo("GET", kStatusPath);
    const int before = dialog->elapsedSeconds();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= polls + 5; }));
    QVERIFY(waitFor([&] { return dialog->elapsedSeconds() >= before + 5; }));
    QVERIFY(clock.elapsed() < 4000);
    QVERIFY(!dialog->recordingUploaded());
    QVERIFY(!dialog->callEnded());
    QVERIFY(dialog->statusPollTimer()->isActive());
    if (kind == "types")
        QCOMPARE(dialog->verificationStatus(), QStringLiteral("pending_relay"));
    else
        QCOMPARE(dialog->verificationStatus(), QStringLiteral("relay_dialing"));
    // Once the server answers again the dialog follows it and the outcome saves.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(
            200, status(R"({"verification_status":"verified_active","talk_seconds":42})")));
    QVERIFY(
        waitFor([&] { return dialog->verificationStatus() == QStringLiteral("verified_active"); }));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_interested"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(ActiveCallDialogProbe { dialog }.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    QCOMPARE(requestsTo("POST", kDispositionPath), 1);
}

void CallDialogTest::hungEndKeepsTheDialogUsable()
{
    _server.route("POST", kEndPath, ScriptedResponse::hang());
    ActiveCallDialog::setIntervalsForTests(std::chrono::milliseconds(200),
        std::chrono::milliseconds(100), std::chrono::milliseconds(40));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    click(probe.endCallButton());
    QVERIFY(waitFor([&] { return requestsTo("POST", kEndPath) == 1; }));
    QVERIFY(dialog->isEnding());
    // While the end request hangs the controls and the form still work, and the polls go on.
    click(findByName<QPushButton>(dialog, "muteButton"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)
            && Toast::find(dialog)->text() == QStringLiteral("🔇 Microphone Muted (PC & Bluetooth)");
    }));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_no_answer"));
    const int polls = requestsTo("GET", kStatusPath);
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= polls + 5; }));
    // Saving now waits for the running end instead of sending a second one.
    click(probe.saveButton());
    QVERIFY(dialog->isSubmitting());
    QVERIFY(waitFor([&] { return dialog->callEnded(); }, 9000));
    QSignalSpy finished(dialog, &QDialog::finished);
    QVERIFY(waitFor([&] { return finished.count() == 1 || !_dialog; }, 5000));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    QCOMPARE(requestsTo("POST", kDispositionPath), 1);
}

void CallDialogTest::noLinkChecksTheServerAtMostFifteenTimes()
{
    realBridge();
    _tools->rule(
        QStringLiteral("adb"), QStringLiteral("devices"), 0, "List of devices attached\n\n");
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    click(probe.endCallButton());
    QVERIFY(waitFor([&] { return dialog->recordingPollTimer()->isActive(); }));
    QVERIFY(waitFor([&] { return !dialog->recordingPollTimer()->isActive(); }, 8000));
    QCOMPARE(dialog->recordingChecks(), 15);
    _server.waitUntilQuiet(200);
    const int polls = requestsTo("GET", kStatusPath);
    QTest::qWait(300);
    QVERIFY(!dialog->recordingPollTimer()->isActive());
    QVERIFY(!dialog->recordingUploaded());
    // Buttons stay for the agent; "Mobile Sync" with nothing there says so.
    QVERIFY(isShown(findByName(dialog, "mobileSyncButton")));
    click(findByName<QPushButton>(dialog, "mobileSyncButton"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)->text()
            == QStringLiteral("Mobile app is locating recording or syncing. Please try again in a "
                              "few moments.");
    }));
    QVERIFY(requestsTo("GET", kStatusPath) > polls);
    QVERIFY(isShown(findByName(dialog, "mobileSyncButton")));

    // A new call whose recording appears on the third check stops there with one toast.
    dialog->reject();
    _server.reset();
    _server.route("GET", kStatusPath, ScriptedResponse::json(200, status(R"({})")));
    ActiveCallDialog *second = openDialog();
    QVERIFY(second);
    second->statusPollTimer()->stop();
    click(ActiveCallDialogProbe { second }.endCallButton());
    QVERIFY(waitFor([&] { return second->recordingChecks() >= 2; }));
    _server.route(
        "GET", kStatusPath, ScriptedResponse::json(200, status(R"({"has_recording":true})")));
    QVERIFY(waitFor([&] { return second->recordingUploaded(); }));
    QVERIFY(!second->recordingPollTimer()->isActive());
    QVERIFY(second->recordingChecks() < 15);
    QCOMPARE(Toast::find(second)->text(),
        QStringLiteral("✓ Call recording auto-uploaded by Mobile App!"));
    QCOMPARE(findByName<WrappingLabel>(second, "recordingLine")->text(),
        QStringLiteral("File: Uploaded by Mobile Companion App"));
    QVERIFY(!isShown(findByName(second, "recordingButtons")));
    ActiveCallDialogProbe { second }.scrollTo("recordingPanel");
    saveScreenshot(second, "call_dialog_recording_uploaded");
}

void CallDialogTest::bluetoothOnlyFetchesNothing()
{
    // Test mode: the phone is on Bluetooth and no USB link exists.
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    dialog->statusPollTimer()->stop();
    _server.waitUntilQuiet(100);
    const int before = _server.requestCount();
    click(ActiveCallDialogProbe { dialog }.endCallButton());
    QVERIFY(waitFor([&] { return dialog->callEnded(); }));
    QTest::qWait(400);
    QVERIFY(!dialog->recordingPollTimer()->isActive());
    QCOMPARE(dialog->recordingChecks(), 0);
    // Only the end request went out.
    QCOMPARE(_server.requestCount(), before + 1);
    QVERIFY(isShown(findByName(dialog, "pullUsbButton")));
    // A status poll that reports the recording marks it, without a toast.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(
            200, status(R"({"verification_status":"relay_ended","has_recording":true})")));
    dialog->statusPollTimer()->start();
    QVERIFY(waitFor([&] { return dialog->recordingUploaded(); }));
    QCOMPARE(Toast::find(dialog)->text(),
        QStringLiteral("🔴 Call terminated. Please record call outcome below."));
}

void CallDialogTest::usbLinkPullsAndUploadsOnce()
{
    realBridge();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("devices"), 0,
        "List of devices attached\nR58M12\tdevice usb:1-1 product:p model:Pixel_8 device:d\n");
    _tools->rule(QStringLiteral("adb"), QStringLiteral("ls -t \"/sdcard/Recordings/Call\""), 0,
        "call_1.m4a\n");
    _tools->pullRule(QStringLiteral("pull"), 0, "RIFF-audio");
    _tools->rule(QStringLiteral("adb"), QStringLiteral("*"), 0, "");
    _server.route("POST", "/api/v1/recordings/upload",
        ScriptedResponse::json(200, R"({"status":"success","data":{"id":9}})"));
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200, status(R"({"verification_status":"relay_ended"})")));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(waitFor([&] { return dialog->recordingUploaded(); }, 10000));
    QCOMPARE(dialog->recordingLabel(), QStringLiteral("call_1.m4a"));
    QCOMPARE(findByName<WrappingLabel>(dialog, "recordingLine")->text(),
        QStringLiteral("File: call_1.m4a"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)
            && Toast::find(dialog)->text()
            == QStringLiteral("✓ Recording pulled from phone & uploaded to server!");
    }));
    QCOMPARE(Toast::find(dialog)->colour(), QColor(theme::toastGreen));
    // The agent's end afterwards pulls nothing again.
    QTest::qWait(300);
    QCOMPARE(requestsTo("POST", "/api/v1/recordings/upload"), 1);
    const QList<RecordedRequest> uploads = requests("/api/v1/recordings/upload");
    QVERIFY(uploads.first().body.contains("RIFF-audio"));
    QVERIFY(!dialog->recordingPollTimer()->isActive());
}

void CallDialogTest::phoneRefusingEverythingStillEnds()
{
    realBridge();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("devices"), 0,
        "List of devices attached\nR58M12\tdevice usb:1-1 model:Pixel_8\n");
    _tools->rule(QStringLiteral("adb"), QStringLiteral("*"), 1, "", "error: closed");
    ActiveCallDialog::setIntervalsForTests(std::chrono::milliseconds(100),
        std::chrono::milliseconds(100), std::chrono::milliseconds(40));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    ActiveCallDialogProbe probe { dialog };
    click(findByName<QPushButton>(dialog, "holdButton"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)
            && Toast::find(dialog)->text() == QStringLiteral("⏸️ Call placed on hold");
    }));
    click(findByName<QPushButton>(dialog, "keypadButton"));
    click(findByName<QPushButton>(dialog, "keypadKey1"));
    const int ticks = dialog->elapsedSeconds();
    QVERIFY(waitFor([&] { return dialog->elapsedSeconds() >= ticks + 3; }));
    click(probe.endCallButton());
    QVERIFY(waitFor([&] { return dialog->callEnded(); }, 10000));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    // The failed silent pull shows nothing and leaves the buttons.
    QVERIFY(waitFor([&] { return isShown(findByName(dialog, "pullUsbButton")); }, 10000));
    QVERIFY(!dialog->recordingUploaded());
    click(findByName<QPushButton>(dialog, "pullUsbButton"));
    QVERIFY(
        waitFor([&] { return Toast::find(dialog)->colour() == QColor(theme::toastAmber); }, 10000));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_wrong_number"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(probe.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
}

void CallDialogTest::narrowWindowSizesTheCard_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("cardWidth");
    QTest::newRow("wide") << 1280 << 640;
    QTest::newRow("just above") << 681 << 640;
    QTest::newRow("at 680") << 680 << 626;
    QTest::newRow("narrow") << 400 << 352;
    QTest::newRow("92 % fits") << 600 << 552;
    QTest::newRow("tiny") << 300 << 300;
}

void CallDialogTest::narrowWindowSizesTheCard()
{
    QFETCH(int, windowWidth);
    QFETCH(int, cardWidth);
    ActiveCallDialog *dialog = openDialog(7, std::nullopt, QSize(windowWidth, 600));
    QVERIFY(dialog);
    settle();
    QCOMPARE(dialog->card()->width(), cardWidth);
    // Short window: the card scrolls; the footer is reachable.
    auto *scroll = findByName<QScrollArea>(dialog, "dialogScroll");
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    if (windowWidth == 400)
        saveScreenshot(dialog, "call_dialog_narrow");
}

QTEST_MAIN(CallDialogTest)
#include "call_dialog_test.moc"
