// The active call dialog over its call session, against scripted server answers, with the program
// clock pinned so that the talk timer, the status polls and the recording checks move only when
// the test moves the clock: the relay display and its timing, ending once, closing a live call, the
// in-call controls, the outcome form and saving, the recording paths and a misbehaving server or
// phone.

#include "call_dialog_probe.h"
#include "core/base/clock.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "core/bridge/win_native_audio.h"
#include "core/calls/call_session.h"
#include "scripted_http_server.h"
#include "stand_in_tools.h"
#include "views/calls/call_controls_panel.h"
#include "views/calls/call_followup_picker.h"
#include "views/calls/call_outcome_panel.h"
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
#include <QWheelEvent>

using namespace tavro;
using namespace tavro::test;

namespace {

// Paths of call attempt 7, the attempt openDialog opens by default.
const QByteArray kStatusPath = "/api/v1/calls/7/status";
const QByteArray kEndPath = "/api/v1/calls/7/end";
const QByteArray kDispositionPath = "/api/v1/calls/7/disposition";

// Wraps a data object in the server's success envelope; status(R"({})") gives
// {"status":"success","data":{}}.
QByteArray status(const QByteArray &inner)
{
    return R"({"status":"success","data":)" + inner + "}";
}

// The default lead: id 31, first name Maya, company Acme Foods, last name Patel, which the script,
// template and WhatsApp texts below expect.
LeadModel maya()
{
    LeadModel::Details details;
    details.company = QStringLiteral("Acme Foods");
    details.lastName = QStringLiteral("Patel");
    return LeadModel(31, QStringLiteral("Maya"), QStringLiteral("+14155550123"),
        QStringLiteral("contacted"), 80, details);
}

// A body that is not a JSON object parses to an empty object, so its values read as undefined.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace

// Each test starts from the routes set in init (status pending_relay, no templates, no scripts), a
// reset ApiService and the program clock pinned at 14 March 2025, 10:00. openDialog builds a host
// window, a call session and its dialog; cleanup takes them down dialog first, then host, then
// session, and puts back the clock, key sink, test mode and hardware back-end that some tests
// change. Tests move time only through Clock, so a poll or a timer tick happens exactly when a
// test advances the clock.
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
    void closingALiveCallAsksFirst();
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
    void footerInViewOnCommonScreens_data();
    void footerInViewOnCommonScreens();
    void singleKeysDriveTheCall();
    void wheelOverTheVolumeScrollsUnlessFocused();

private:
    // Defaults to attempt 7 with no queue, a 1280 x 900 window and the default lead.
    ActiveCallDialog *openDialog(qint64 id = 7, std::optional<qint64> queue = std::nullopt,
        const QSize &size = QSize(1280, 900), const LeadModel &lead = maya());
    // The next call time the outcome form holds, as it last announced it.
    QDateTime followupOf(QSignalSpy &spy) const;
    // Counts requests matching both method and path, from all the server has recorded since its
    // last reset.
    int requestsTo(const QByteArray &method, const QByteArray &path) const;
    QList<RecordedRequest> requests(const QByteArray &path) const;
    // Test mode off, the stand-in tools alone on PATH and the Linux back-end with an empty sysfs.
    void realBridge();

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    // The dialog is created as its child, so resetting the host also deletes the dialog.
    std::unique_ptr<QWidget> _host;
    // Owned apart from the dialog so that cleanup can close it after the dialog is gone.
    std::unique_ptr<CallSession> _session;
    // A QPointer because the dialog is deleted with its host and then reads as null.
    QPointer<ActiveCallDialog> _dialog;
    // Set only by realBridge; empty in the tests that keep test mode.
    std::unique_ptr<testing::StandInTools> _tools;
    // Stays empty; realBridge hands it to the Linux back-end as its sysfs root.
    QTemporaryDir _sysfs;
};

void CallDialogTest::initTestCase()
{
    QVERIFY(_appData.isValid());
    qputenv("APPDATA", _appData.path().toUtf8());
    // The session bus points at a path that does not exist, so nothing in the process reaches a
    // real desktop bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    applyApplicationLook();
    QVERIFY(_server.listen());
}

void CallDialogTest::init()
{
    // Set again on each test because realBridge unsets it.
    qputenv("TAVRO_TEST_MODE", "1");
    _server.reset();
    // The default poll answer; tests that need another status route it again before opening the
    // dialog.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200, status(R"({"verification_status":"pending_relay"})")));
    // Empty lists, so the dialog's loads of templates and scripts get an answer and fall back to
    // the built-in texts.
    _server.route("GET", "/api/v1/templates",
        ScriptedResponse::json(200, R"({"status":"success","data":{"templates":[]}})"));
    _server.route("GET", "/api/v1/scripts",
        ScriptedResponse::json(200, R"({"status":"success","data":{"scripts":[]}})"));
    ApiService *api = ApiService::instance();
    api->resetForTests();
    api->baseUrl = _server.baseUrl();
    api->token = QStringLiteral("tok-call");
    api->currentUser = QJsonObject { { "name", "Amira Khan" } };
    // Every follow-up time below derives from this; e.g. "tomorrow" gives 15 March 2025 at 10:00.
    Clock::setFixed(QDateTime(QDate(2025, 3, 14), QTime(10, 0)));
}

void CallDialogTest::cleanup()
{
    // The dialog is closed before its host is destroyed.
    if (_dialog)
        _dialog->done(QDialog::Rejected);
    _host.reset();
    // Closed only after the dialog is gone, so no dialog is left watching it.
    if (_session)
        _session->close();
    // Lets requests still in flight finish before the next test resets the server.
    _server.waitUntilQuiet();
    _session.reset();
    // An empty time unpins the clock.
    Clock::setFixed({});
    WinNativeAudio::setKeySinkForTests({});
    // realBridge unsets test mode and swaps the back-end; both go back to the defaults here for
    // the next test.
    qputenv("TAVRO_TEST_MODE", "1");
    LocalHardwareService::instance().setBackend(createDefaultHardwareBackend());
    _tools.reset();
}

ActiveCallDialog *CallDialogTest::openDialog(
    qint64 id, std::optional<qint64> queue, const QSize &size, const LeadModel &lead)
{
    // Each call makes a new host, so a second openDialog in one test deletes the first dialog with
    // its host.
    _host = std::make_unique<QWidget>();
    _host->setObjectName(QStringLiteral("callHost"));
    if (!showActive(_host.get(), size))
        return nullptr;
    // A second dialog in one test closes the earlier session before replacing it.
    if (_session)
        _session->close();
    // The session and the dialog are built first; the dialog is opened only after begin has
    // started the call.
    _session = std::make_unique<CallSession>(lead, id, queue);
    _dialog = new ActiveCallDialog(_session.get(), _host.get());
    _session->begin();
    _dialog->open();
    settle();
    return _dialog;
}

QDateTime CallDialogTest::followupOf(QSignalSpy &spy) const
{
    // The date of the last emission; with no emission yet it is invalid, like a cleared follow-up.
    return spy.isEmpty() ? QDateTime() : spy.last().first().toDateTime();
}

int CallDialogTest::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    int count = 0;
    // The comparison adds one for each match.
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
    // No API is handed to the hardware service.
    LocalHardwareService::instance().setApi(nullptr);
    // Every key the dialog sends is taken here, never by the system.
    WinNativeAudio::setKeySinkForTests([](quint8) {}, [] { return true; });
}

// Worked timeline: at open the first poll goes out on its own; after 8 seconds the tone is still
// blue, and the ninth second turns it red with the chip at "Dialing: 00:09". Later pending_relay
// answers keep it red. Once the server answers verified_active with talk_seconds 65, the next
// poll, 800 ms later, turns it green with the chip at 01:05.
void CallDialogTest::pendingRelayTurnsRedOnTheNinthSecond()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    // The first poll needs no clock movement.
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= 1; }));
    QCOMPARE(parts.statusTone(), QStringLiteral("blue"));
    QCOMPARE(parts.timerChip()->text(), QStringLiteral("Dialing: 00:00"));
    saveScreenshot(dialog, "call_dialog_pending");
    advanceSeconds(8);
    QCOMPARE(_session->elapsedSeconds(), 8);
    // Polls run every 800 ms, so 8 seconds bring several; nine is as many as the test requires.
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= 9; }));
    // The answers are applied before the tone is read; otherwise a late answer could change it
    // afterwards.
    _server.waitUntilQuiet(100);
    QCOMPARE(parts.statusTone(), QStringLiteral("blue"));
    QCOMPARE(parts.statusText(),
        QStringLiteral("📡 Sending direct dial command to your mobile phone app..."));
    advanceSeconds(1);
    QCOMPARE(parts.statusTone(), QStringLiteral("red"));
    QCOMPARE(parts.statusText(),
        QStringLiteral(
            "⚠️ Phone app waiting for dispatch. Keep TAVRO Companion open on phone."));
    QCOMPARE(parts.timerChip()->text(), QStringLiteral("Dialing: 00:09"));
    // Polls that keep answering "pending_relay" do not bring the blue back.
    const int polls = requestsTo("GET", kStatusPath);
    advanceSeconds(2);
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= polls + 2; }));
    _server.waitUntilQuiet(100);
    QCOMPARE(parts.statusTone(), QStringLiteral("red"));
    // The longer red text must fit without being cut.
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    saveScreenshot(dialog, "call_dialog_waiting_red");
    parts.scrollTo("saveOutcomeButton");
    saveScreenshot(dialog, "call_dialog_waiting_lower");

    // A phone that takes the command turns it green at the next poll.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(
            200, status(R"({"verification_status":"verified_active","talk_seconds":65})")));
    // One poll interval: the next poll carries the new answer.
    Clock::advance(800);
    QVERIFY(waitFor([&] { return parts.statusTone() == QStringLiteral("green"); }));
    QCOMPARE(parts.timerChip()->text(), QStringLiteral("Talk Time: 01:05"));
    QCOMPARE(parts.statusText(),
        QStringLiteral("📞 Call active on phone SIM • Real cellular talk time in progress"));
    saveScreenshot(dialog, "call_dialog_talking");
}

// Rows: the device log's verified duration, 37, wins over talk_seconds 30; relay_ended with no
// duration reads "No Answer: 00:00"; relay_dialing keeps dialling; an answer with no status counts
// as pending, and its talk_seconds is not shown. The save button says "Finish" once the call has
// ended and "Complete" while it runs.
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

// Each row is fed as every poll's answer from the start, so the display has only that state to
// show.
void CallDialogTest::serverStatusDrivesTheDisplay()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, chip);
    QFETCH(bool, ended);
    QFETCH(QString, save);
    _server.route("GET", kStatusPath, ScriptedResponse::json(200, status(answer)));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    QVERIFY2(waitFor([&] { return parts.timerChip()->text() == chip; }),
        qPrintable(parts.timerChip()->text()));
    // Later polls with the same answer keep it; the clock moves no talk time for a poll alone.
    const int polls = requestsTo("GET", kStatusPath);
    // Three polls, 2400 ms in all: the timer counts whole seconds, so a running call's chip reads
    // 00:02 afterwards, while an ended call's chip keeps its first value.
    for (int i = 0; i < 3; ++i)
        Clock::advance(800);
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= polls + 3; }));
    _server.waitUntilQuiet(100);
    if (!ended)
        QCOMPARE(parts.timerChip()->text(), QStringLiteral("Dialing: 00:02"));
    else
        QCOMPARE(parts.timerChip()->text(), chip);
    QCOMPARE(_session->callEnded(), ended);
    // The two end buttons go away once the call has ended.
    QCOMPARE(isShown(parts.endCallButton()), !ended);
    QCOMPARE(isShown(parts.endCallNowButton()), !ended);
    QCOMPARE(shownText(parts.saveButton()), save);
    QCOMPARE(findByName<QLabel>(dialog, "callStateLabel")->text(),
        ended ? QStringLiteral("CALL ENDED") : QStringLiteral("CALLING NOW"));
    if (ended) {
        QCOMPARE(parts.statusText(),
            QStringLiteral("🔴 Call disconnected from phone. Please select outcome disposition and "
                           "save below."));
        // The talk timer stopped with the end: more time adds nothing.
        const int elapsed = _session->elapsedSeconds();
        advanceSeconds(3);
        QCOMPARE(_session->elapsedSeconds(), elapsed);
        saveScreenshot(dialog,
            QStringLiteral("call_dialog_ended_%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    }
}

// With no device listed by adb, the device-log end starts the server checks for the recording
// once; status polls repeating the same end don't restart them.
void CallDialogTest::deviceLogEndTriggersOneRecordingFetch()
{
    // No link is up (the stand-in tools alone, no adb device): the end starts the server checks,
    // once, however many polls report the end.
    realBridge();
    _tools->rule(
        QStringLiteral("adb"), QStringLiteral("devices"), 0, "List of devices attached\n\n");
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200,
            status(R"({"verification_status":"verified_by_device_log",)"
                   R"("verified_duration_seconds":37})")));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    // Polling starts without any click, because the poll answer already reports the end.
    QVERIFY(waitFor([&] { return _session->isPollingForRecording(); }, 8000));
    // Every two seconds one check; the status polls in between do not start them over.
    int last = _session->recordingChecks();
    QCOMPARE(last, 0);
    // Two seconds per round: each round adds exactly one check, so six rounds give six, whatever
    // the 800 ms polls in between report.
    for (int i = 0; i < 6; ++i) {
        Clock::advance(1000);
        Clock::advance(1000);
        QCOMPARE(_session->recordingChecks(), last + 1);
        last = _session->recordingChecks();
    }
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= 6; }));
    // Shown time comes from verified_duration_seconds, 37.
    QCOMPARE(_session->formattedTime(), QStringLiteral("00:37"));
    QCOMPARE(_session->timeLabel(), QStringLiteral("Real Time: "));
}

// The end answer is delayed 300 ms, so the second and third clicks land while the first end is
// still running.
void CallDialogTest::endClickedTwiceSendsOneEnd()
{
    _server.route(
        "POST", kEndPath, ScriptedResponse::json(200, R"({"status":"success"})").withDelay(300));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    advanceSeconds(3);
    QTest::mouseClick(parts.endCallButton(), Qt::LeftButton);
    QTest::mouseClick(parts.endCallButton(), Qt::LeftButton);
    QTest::mouseClick(parts.endCallNowButton(), Qt::LeftButton);
    // The session is already ending straight after the first click, before the server answers.
    QVERIFY(_session->isEnding());
    QCOMPARE(shownText(parts.endCallButton()), QStringLiteral("Ending..."));
    QCOMPARE(shownText(parts.endCallNowButton()), QStringLiteral("Ending Call..."));
    QVERIFY(!parts.endCallButton()->isEnabled());
    saveScreenshot(dialog, "call_dialog_ending");
    QVERIFY(waitFor([&] { return _session->callEnded(); }));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    // The end carries the seconds counted so far: three advanced seconds give 3.
    QCOMPARE(bodyOf(requests(kEndPath).first()).value("duration_seconds").toInt(), 3);
    // Once the end succeeds the session shows relay_ended on its own, with no poll saying so.
    QCOMPARE(_session->verificationStatus(), QStringLiteral("relay_ended"));
    QCOMPARE(Toast::find(dialog)->text(),
        QStringLiteral("🔴 Call terminated. Please record call outcome below."));
    QCOMPARE(Toast::find(dialog)->colour(), QColor(theme::toastRed));
    QCOMPARE(_session->timeLabel(), QStringLiteral("Real Time: "));
    // The talk timer stopped with the end.
    advanceSeconds(2);
    // The timer stopped at 3; two more seconds leave it there and send no second end.
    QCOMPARE(_session->elapsedSeconds(), 3);
    QCOMPARE(requestsTo("POST", kEndPath), 1);
}

void CallDialogTest::closingALiveCallAsksFirst()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QSignalSpy finished(dialog, &QDialog::finished);
    CallDialogParts parts { dialog };
    QCOMPARE(shownText(parts.dismissButton()), QStringLiteral("Cancel / Dismiss"));

    // "Cancel / Dismiss" on a live call asks; keeping the call changes nothing.
    const auto openQuestion = [dialog]() -> QDialog * {
        for (QDialog *shown : dialog->window()->findChildren<QDialog *>("endCallQuestion"))
            if (shown->isVisible())
                return shown;
        return nullptr;
    };
    click(parts.dismissButton());
    QPointer<QDialog> question = openQuestion();
    QVERIFY(question && question->isVisible());
    // Opened on its own: the focus starts on the button that keeps the call.
    QVERIFY(waitFor([&] {
        return QApplication::focusWidget() == findByName(question, "endCallQuestionCancelButton");
    }));
    saveScreenshot(dialog, "call_dialog_end_question");
    // Escape goes to the focused cancel button and closes only the question.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(waitFor([&] { return !question || !question->isVisible(); }));
    QCOMPARE(finished.count(), 0);
    QVERIFY(isShown(dialog));
    QCOMPARE(requestsTo("POST", kEndPath), 0);
    // The call kept running while the question was up, so the timer counts on.
    advanceSeconds(2);
    QCOMPARE(_session->elapsedSeconds(), 2);

    click(parts.dismissButton());
    question = openQuestion();
    QVERIFY(question && question->isVisible());
    click(findByName<QPushButton>(question, "endCallQuestionCancelButton"));
    QVERIFY(waitFor([&] { return !question || !question->isVisible(); }));
    QCOMPARE(finished.count(), 0);

    // Ending from the question ends it on the phone and the server, then closes.
    click(parts.dismissButton());
    question = openQuestion();
    QVERIFY(question && question->isVisible());
    QCOMPARE(shownText(findByName<QPushButton>(question, "endCallQuestionConfirmButton")),
        QStringLiteral("End Call & Close"));
    // Confirming ends the call with one end request carrying 2 seconds, closes the dialog as
    // rejected and sends no disposition.
    click(findByName<QPushButton>(question, "endCallQuestionConfirmButton"));
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Rejected));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    QCOMPARE(bodyOf(requests(kEndPath).first()).value("duration_seconds").toInt(), 2);
    QVERIFY(_session->callEnded());
    QCOMPARE(requestsTo("POST", kDispositionPath), 0);

    // A call that has ended closes at once, without a question.
    _server.reset();
    // The second call's polls report relay_ended, so it counts as ended without a click.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200, status(R"({"verification_status":"relay_ended"})")));
    ActiveCallDialog *second = openDialog();
    QVERIFY(second);
    QVERIFY(waitFor([&] { return _session->callEnded(); }));
    QSignalSpy closed(second, &QDialog::finished);
    // An ended call closes on the click itself, so the finished count is checked without waiting.
    click(CallDialogParts { second }.dismissButton());
    QCOMPARE(closed.count(), 1);
    for (QDialog *shown : second->window()->findChildren<QDialog *>("endCallQuestion"))
        QVERIFY(!shown->isVisible());
    _server.waitUntilQuiet(100);
    // A call the server already ended is not ended again.
    QCOMPARE(requestsTo("POST", kEndPath), 0);
}

// Attempt 0 is used like any other id: its polls, its end and its disposition all go to the paths
// under /calls/0.
void CallDialogTest::attemptZeroPollsAndEndsAgainstZero()
{
    _server.route("GET", "/api/v1/calls/0/status",
        ScriptedResponse::json(200, status(R"({"verification_status":"relay_dialing"})")));
    ActiveCallDialog *dialog = openDialog(0);
    QVERIFY(dialog);
    // One poll interval, so at least a second poll goes out.
    Clock::advance(800);
    QVERIFY(waitFor([&] {
        return requestsTo("GET", "/api/v1/calls/0/status") >= 2
            && _session->verificationStatus() == QStringLiteral("relay_dialing");
    }));
    CallDialogParts parts { dialog };
    click(parts.endCallButton());
    QVERIFY(waitFor([&] { return _session->callEnded(); }));
    QCOMPARE(requestsTo("POST", "/api/v1/calls/0/end"), 1);
    click(findByName<ChoiceChip>(dialog, "outcomeChip_interested"));
    click(parts.saveButton());
    QVERIFY(waitFor([&] { return requestsTo("POST", "/api/v1/calls/0/disposition") == 1; }));
    // The dialog may already be deleted, which also counts as closed.
    QVERIFY(waitFor([&] { return !_dialog || !_dialog->isVisible(); }));
    // The local pointer is still read after the QPointer went null, so this relies on the dialog
    // being alive.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

// Volume keys go out only on jumps: a drag of one point at a time from 85 to 70 sends nothing, a
// jump from 85 to 20 sends one volume-down and one step signal with false, and 20 to 90 sends one
// volume-up. Muting, holding, tones and the audio route each give their own toast, and only the
// earpiece route sends a key.
void CallDialogTest::controlsToggleAndVolumeStepsOnlyOnJumps()
{
    realBridge();
    QList<quint8> keys;
    // The captured key codes replace the system keys for this test.
    WinNativeAudio::setKeySinkForTests([&keys](quint8 code) { keys << code; }, [] { return true; });
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    auto *controls = dialog->findChild<CallControlsPanel *>();
    QVERIFY(controls);
    QSignalSpy steps(controls, &CallControlsPanel::volumeStepped);
    QSignalSpy tones(controls, &CallControlsPanel::toneSent);
    QSignalSpy routes(controls, &CallControlsPanel::audioRouteChosen);
    auto *slider = findByName<QSlider>(dialog, "volumeSlider");
    // The slider starts at 85 with its label showing the same.
    QCOMPARE(slider->value(), 85);
    QCOMPARE(findByName<QLabel>(dialog, "volumeLabel")->text(), QStringLiteral("85%"));

    // A slow drag: one-point moves never send a key.
    for (int v = 84; v >= 70; --v)
        slider->setValue(v);
    QVERIFY(!keys.contains(WinNativeAudio::kVolumeDown));
    QCOMPARE(steps.count(), 0);
    // A tap far down the track: one step down.
    slider->setValue(85);
    keys.clear();
    steps.clear();
    slider->setValue(20);
    QCOMPARE(keys.count(WinNativeAudio::kVolumeDown), 1);
    QCOMPARE(keys.count(WinNativeAudio::kVolumeUp), 0);
    QCOMPARE(steps.count(), 1);
    QCOMPARE(steps.first().first().toBool(), false);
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
    // Mute toasts last 1000 ms, tone toasts 600 ms.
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
    // Three keys, three tones, and the label lists them in order.
    QCOMPARE(tones.count(), 3);
    QCOMPARE(findByName<QLabel>(dialog, "dtmfSentLabel")->text(), QStringLiteral("DTMF Sent: 5*#"));
    QCOMPARE(Toast::find(dialog)->text(), QStringLiteral("Tone \"#\" transmitted to line"));
    QCOMPARE(Toast::find(dialog)->duration(), 600);

    keys.clear();
    auto *menu = findByName<QPushButton>(dialog, "audioRouteButton")->menu();
    menu->findChild<QAction *>("audioRoute1")->trigger();
    QCOMPARE(routes.last().first().toString(), QStringLiteral("Phone Earpiece"));
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "audioRouteButton")),
        QStringLiteral("Phone Earpiece"));
    // Moving to the earpiece sends play/pause once.
    QCOMPARE(keys, QList<quint8> { WinNativeAudio::kMediaPlayPause });
    QCOMPARE(Toast::find(dialog)->text(), QStringLiteral("📱 Audio transferred to Phone Earpiece"));
    menu->findChild<QAction *>("audioRoute2")->trigger();
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "audioRouteButton")),
        QStringLiteral("Bluetooth Headset"));
    // The Bluetooth route sends no further key.
    QCOMPARE(keys.size(), 1);
    saveScreenshot(dialog, "call_dialog_keypad_muted");
}

// The stage left on auto or put back to auto sends no lead_status at all; any other stage sends
// its own name.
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

// The dialog is opened with queue 55, which must come back as queue_id in the disposition.
void CallDialogTest::dispositionCarriesTheChosenStage()
{
    QFETCH(QStringList, stageClicks);
    QFETCH(QJsonValue, leadStatus);
    ActiveCallDialog *dialog = openDialog(7, 55);
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    QVERIFY(findByName<ChoiceChip>(dialog, "stageChip_auto")->isSelected());
    click(findByName<ChoiceChip>(dialog, "outcomeChip_busy"));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested"));
    // Outcome chips pick one at a time: callback_requested replaces busy.
    QVERIFY(findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested")->isSelected());
    QVERIFY(!findByName<ChoiceChip>(dialog, "outcomeChip_busy")->isSelected());
    for (const QString &name : stageClicks)
        click(findByName<ChoiceChip>(dialog, name));
    // Leading and trailing spaces of the notes are trimmed, the inner line break is kept: "Wants a
    // quote\nby Friday".
    QTest::keyClicks(findByName<QPlainTextEdit>(dialog, "notesEdit"), "  Wants a quote");
    QTest::keyClick(findByName<QPlainTextEdit>(dialog, "notesEdit"), Qt::Key_Return);
    QTest::keyClicks(findByName<QPlainTextEdit>(dialog, "notesEdit"), "by Friday  ");
    // Tomorrow from the pinned 14 March 10:00 is 15 March at 10:00, sent as "2025-03-15 10:00:00".
    click(findByName<QPushButton>(dialog, "followupTomorrow"));
    // The follow-up title is trimmed too.
    typeInto(findByName<QLineEdit>(dialog, "callbackNoteEdit"), "  Send quote  ");
    QSignalSpy finished(dialog, &QDialog::finished);
    click(parts.saveButton());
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

// Worked times from 14 March 23:30: tomorrow gives 10:00 on the 15th, a fixed hour, not a day
// later; three days on gives 11:00 on the 17th; an hour on crosses midnight to 00:30 on the 15th.
// From 31 December 09:15:42 an hour on keeps the seconds, 10:15:42, while the button shows only
// minutes.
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
    QSignalSpy followups(
        findByName<CallOutcomePanel>(dialog, "outcomePanel"), &CallOutcomePanel::followupChanged);
    auto *pick = findByName<QPushButton>(dialog, "pickFollowupButton");
    QCOMPARE(shownText(pick), QStringLiteral("Pick Date & Time"));
    // The clear button is hidden until a time is set.
    QVERIFY(!isShown(findByName(dialog, "clearFollowupButton")));
    click(findByName<QPushButton>(dialog, button));
    QCOMPARE(followupOf(followups), expected);
    QCOMPARE(shownText(pick), shown);
    // Screen readers get the same text the button shows.
    QCOMPARE(pick->accessibleName(), shown);
    auto *clear = findByName<QToolButton>(dialog, "clearFollowupButton");
    QVERIFY(isShown(clear));
    QCOMPARE(clear->toolTip(), QStringLiteral("Clear scheduled time"));
    click(clear);
    // Clearing announces an invalid time and puts the button text back.
    QVERIFY(!followupOf(followups).isValid());
    QCOMPARE(shownText(pick), QStringLiteral("Pick Date & Time"));
}

// The date step allows today through 180 days on: 14 March 2025 plus 180 days is 10 September
// 2025. Dates outside are clamped to the nearest end, the time step opens at 10:30, and a time
// already past today is kept as picked.
void CallDialogTest::pickedDateAndTime()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QSignalSpy followups(
        findByName<CallOutcomePanel>(dialog, "outcomePanel"), &CallOutcomePanel::followupChanged);
    click(findByName<QPushButton>(dialog, "pickFollowupButton"));
    CallFollowupPicker *dates = nullptr;
    QVERIFY(waitFor([&] {
        dates = dialog->window()->findChild<CallFollowupPicker *>("followupDatePicker");
        return dates && dates->isVisible();
    }));
    auto *calendar = findByName<QCalendarWidget>(dates, "followupCalendar");
    // Today to 180 days on; tomorrow first.
    QCOMPARE(calendar->minimumDate(), QDate(2025, 3, 14));
    QCOMPARE(calendar->maximumDate(), QDate(2025, 9, 10));
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 15));
    saveScreenshot(dialog, "call_dialog_date_picker");
    // A day before today cannot be chosen.
    calendar->setSelectedDate(QDate(2025, 3, 1));
    // A date before today is clamped to today, one after the range to its last day.
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 14));
    calendar->setSelectedDate(QDate(2026, 1, 1));
    QCOMPARE(calendar->selectedDate(), QDate(2025, 9, 10));
    calendar->setSelectedDate(QDate(2025, 3, 14));
    click(findByName<QPushButton>(dates, "followupPickerOk"));
    CallFollowupPicker *times = nullptr;
    QVERIFY(waitFor([&] {
        times = dialog->window()->findChild<CallFollowupPicker *>("followupTimePicker");
        return times && times->isVisible();
    }));
    auto *timeEdit = findByName<QTimeEdit>(times, "followupTimeEdit");
    QCOMPARE(timeEdit->time(), QTime(10, 30));
    // A time already past today is kept as chosen.
    timeEdit->setTime(QTime(8, 5));
    saveScreenshot(dialog, "call_dialog_time_picker");
    click(findByName<QPushButton>(times, "followupPickerOk"));
    QVERIFY(waitFor([&] { return followupOf(followups).isValid(); }));
    QCOMPARE(followupOf(followups), QDateTime(QDate(2025, 3, 14), QTime(8, 5)));

    // Cancelling the second step changes nothing.
    click(findByName<QPushButton>(dialog, "pickFollowupButton"));
    QVERIFY(waitFor([&] {
        dates = dialog->window()->findChild<CallFollowupPicker *>("followupDatePicker");
        return dates && dates->isVisible();
    }));
    // Reopening starts from the date and time picked before.
    QCOMPARE(
        findByName<QCalendarWidget>(dates, "followupCalendar")->selectedDate(), QDate(2025, 3, 14));
    click(findByName<QPushButton>(dates, "followupPickerOk"));
    QVERIFY(waitFor([&] {
        times = dialog->window()->findChild<CallFollowupPicker *>("followupTimePicker");
        return times && times->isVisible();
    }));
    QCOMPARE(findByName<QTimeEdit>(times, "followupTimeEdit")->time(), QTime(8, 5));
    // Cancelling at the time step must announce nothing and keep the earlier pick on the button.
    const int announced = int(followups.count());
    click(findByName<QPushButton>(times, "followupPickerCancel"));
    QTest::qWait(50);
    QCOMPARE(followups.count(), announced);
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "pickFollowupButton")),
        QStringLiteral("14 Mar 2025, 8:05 AM"));
}

// Greetings fill {first_name} and {agent_name}; a lead dialled by hand has no first name, and the
// placeholder goes with the space before it. With no script the built-in greeting names the
// company, or "your business" without a lead. The first objection's response shows as a tip; two
// scripts bring the selector, the unnamed one listed as "Script 1".
void CallDialogTest::scriptPanelFollowsTheScripts_data()
{
    QTest::addColumn<QByteArray>("scripts");
    QTest::addColumn<bool>("selector");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("objection");
    QTest::addColumn<bool>("dialledByHand"); // no lead: the call carries a stand-in name
    QTest::newRow("none") << QByteArray("[]") << false
                          << "\"Hi Maya, thanks for connecting regarding Acme Foods.\""
                          << "" << false;
    QTest::newRow("none, dialled by hand")
        << QByteArray("[]") << false << "\"Hi, thanks for connecting regarding your business.\""
        << "" << true;
    QTest::newRow("names, dialled by hand")
        << QByteArray(R"([{"greeting":"Good morning {first_name}, this is {agent_name}."}])")
        << false << "\"Good morning, this is Amira Khan.\""
        << "" << true;
    QTest::newRow("one") << QByteArray(R"([{"name":"Intro","greeting":"Hello {first_name} from )"
                                       R"({agent_name}","objections_json":[{"objection":"Price",)"
                                       R"("response":"We match any quote"}]}])")
                         << false << "\"Hello Maya from Amira Khan\""
                         << "Objection tip (Price): We match any quote" << false;
    QTest::newRow("two") << QByteArray(
        R"([{"greeting":"First {first_name}"},)"
        R"({"name":"Renewal","greeting":"Second","objections_json":[]}])")
                         << true << "\"First Maya\""
                         << "" << false;
}

void CallDialogTest::scriptPanelFollowsTheScripts()
{
    QFETCH(QByteArray, scripts);
    QFETCH(bool, selector);
    QFETCH(QString, text);
    QFETCH(QString, objection);
    QFETCH(bool, dialledByHand);
    _server.route("GET", "/api/v1/scripts",
        ScriptedResponse::json(200, R"({"status":"success","data":{"scripts":)" + scripts + "}}"));
    // A call dialled by hand uses a lead with id 0 named "Direct Dial".
    ActiveCallDialog *dialog = openDialog(7, std::nullopt, QSize(1280, 900),
        dialledByHand ? LeadModel(0, QStringLiteral("Direct Dial"), QStringLiteral("+14155550123"),
            QStringLiteral("contacted"), 50)
                      : maya());
    QVERIFY(dialog);
    auto *script = findByName<WrappingLabel>(dialog, "scriptText");
    // The scripts arrive after the dialog opens, so the text is awaited.
    QVERIFY2(waitFor([&] { return script->text() == text; }), qPrintable(script->text()));
    auto *combo = findByName<QComboBox>(dialog, "scriptSelector");
    QCOMPARE(isShown(combo), selector);
    QCOMPARE(isShown(findByName(dialog, "objectionText")), !objection.isEmpty());
    QCOMPARE(findByName<WrappingLabel>(dialog, "objectionText")->text(), objection);
    if (selector) {
        QCOMPARE(combo->itemText(0), QStringLiteral("Script 1"));
        QCOMPARE(combo->itemText(1), QStringLiteral("Renewal"));
        // Emitting activated acts as the user's choice of the second script.
        combo->activated(1);
        QCOMPARE(script->text(), QStringLiteral("\"Second\""));
        saveScreenshot(dialog, "call_dialog_two_scripts");
    }
}

// Without templates the built-in SMS names the agent and WhatsApp adds " - Acme Foods"; with
// templates both use the first template's body, its placeholders filled from the lead.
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

// Both sends go to the same companion endpoint; only the WhatsApp one carries a channel.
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
    // The templates must have arrived before the first send, or the built-in text would be used.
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

// A save the server refuses keeps the dialog open with its toast in red and every choice, note and
// follow-up as entered. The call was ended by that first save, so the button now says "Finish". A
// second save after the server recovers sends the same disposition body again and no second end.
void CallDialogTest::failedSaveKeepsEverythingAndEndsOnce()
{
    _server.route("POST", kDispositionPath,
        ScriptedResponse::json(500, R"({"status":"error","message":"Database is busy"})"));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    click(findByName<ChoiceChip>(dialog, "outcomeChip_interested"));
    click(findByName<ChoiceChip>(dialog, "stageChip_qualified"));
    QTest::keyClicks(findByName<QPlainTextEdit>(dialog, "notesEdit"), "Budget approved");
    click(findByName<QPushButton>(dialog, "followupPlusThreeDays"));
    typeInto(findByName<QLineEdit>(dialog, "callbackNoteEdit"), "Call the CFO");
    QCOMPARE(shownText(parts.saveButton()), QStringLiteral("Save Outcome & Complete"));
    click(parts.saveButton());
    // The wait ends only once the failed save has finished, not just when it was sent.
    QVERIFY(waitFor(
        [&] { return requestsTo("POST", kDispositionPath) == 1 && !_session->isSubmitting(); }));
    QVERIFY(isShown(dialog));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog) && Toast::find(dialog)->text().contains("Database is busy");
    }));
    QCOMPARE(Toast::find(dialog)->colour(), QColor(theme::red500));
    // The label shows that the first attempt ended the call before it failed.
    QCOMPARE(shownText(parts.saveButton()), QStringLiteral("Save Outcome & Finish"));
    QVERIFY(findByName<ChoiceChip>(dialog, "outcomeChip_interested")->isSelected());
    QVERIFY(findByName<ChoiceChip>(dialog, "stageChip_qualified")->isSelected());
    QCOMPARE(findByName<QPlainTextEdit>(dialog, "notesEdit")->toPlainText(),
        QStringLiteral("Budget approved"));
    QCOMPARE(
        findByName<QLineEdit>(dialog, "callbackNoteEdit")->text(), QStringLiteral("Call the CFO"));
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "pickFollowupButton")),
        QStringLiteral("17 Mar 2025, 11:00 AM"));
    QVERIFY(_session->callEnded());
    QVERIFY(!isShown(parts.endCallButton()));
    settle();
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    saveScreenshot(dialog, "call_dialog_failed_save");
    parts.scrollTo("saveOutcomeButton");
    saveScreenshot(dialog, "call_dialog_failed_save_footer");

    // The server is back: the second press only repeats the save.
    _server.route("POST", kDispositionPath, ScriptedResponse::json(200, R"({"status":"success"})"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(parts.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    QCOMPARE(requestsTo("POST", kDispositionPath), 2);
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    // The repeated save carries exactly the same body as the failed one.
    QCOMPARE(bodyOf(requests(kDispositionPath).at(1)), bodyOf(requests(kDispositionPath).at(0)));
}

// Saving with no outcome only shows a 4-second reminder: the call keeps running and nothing is
// sent.
void CallDialogTest::saveWithoutOutcomeOnlyReminds()
{
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    click(parts.saveButton());
    QCOMPARE(
        Toast::find(dialog)->text(), QStringLiteral("Please select an outcome for this call."));
    QCOMPARE(Toast::find(dialog)->duration(), 4000);
    QTest::qWait(100);
    QVERIFY(!_session->callEnded());
    QCOMPARE(requestsTo("POST", kEndPath), 0);
    QCOMPARE(requestsTo("POST", kDispositionPath), 0);
}

// The dialog opens with focus on the notes. Return and Enter there only add lines, giving "line
// one\n\nline three", and Escape neither closes the dialog nor ends the call.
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
    QVERIFY(!_session->callEnded());

    // Tab reaches every control, each with its visible text as accessible name.
    QSet<QWidget *> reached;
    // Eighty Tab presses go round the whole dialog; the set keeps every widget that had focus.
    for (int i = 0; i < 80; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (!isShown(button) || !button->isEnabled())
            continue;
        QVERIFY2(reached.contains(button), qPrintable(button->objectName()));
        const QString name = button->accessibleName();
        // A button with no text must carry its tooltip as its accessible name instead.
        const QString expected
            = shownText(button).isEmpty() ? button->toolTip() : shownText(button);
        QVERIFY2(name == expected, qPrintable(button->objectName() + ": " + name));
    }
    QVERIFY(reached.contains(notes));
    QVERIFY(reached.contains(findByName(dialog, "volumeSlider")));
    QVERIFY(reached.contains(findByName(dialog, "callbackNoteEdit")));
    QCOMPARE(requestsTo("POST", kEndPath), 0);
}

// Each row is a kind of broken poll answer: wrong value types, data that is an array, a 500, a cut
// connection, a body that is not JSON.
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
    // Starts as a cut connection; the "cut" row keeps it.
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
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(200, status(R"({"verification_status":"relay_dialing"})")));
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(
        waitFor([&] { return _session->verificationStatus() == QStringLiteral("relay_dialing"); }));
    // The server drops mid-call: the display keeps its last state and the timer its pace.
    _server.route("GET", kStatusPath, bad);
    const int polls = requestsTo("GET", kStatusPath);
    const int before = _session->elapsedSeconds();
    // One second per round, each waited until its poll has gone out and been answered.
    for (int i = 0; i < 5; ++i) {
        const int sent = requestsTo("GET", kStatusPath);
        Clock::advance(1000);
        QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) > sent; }));
        _server.waitUntilQuiet(50);
    }
    QVERIFY(requestsTo("GET", kStatusPath) >= polls + 5);
    // Five seconds advanced, five counted, whatever the polls returned.
    QCOMPARE(_session->elapsedSeconds(), before + 5);
    QVERIFY(!_session->recordingUploaded());
    QVERIFY(!_session->callEnded());
    // A non-string status counts like a missing one, pending_relay; every other bad answer leaves
    // relay_dialing as it was.
    if (kind == "types")
        QCOMPARE(_session->verificationStatus(), QStringLiteral("pending_relay"));
    else
        QCOMPARE(_session->verificationStatus(), QStringLiteral("relay_dialing"));
    // Once the server answers again the dialog follows it and the outcome saves.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(
            200, status(R"({"verification_status":"verified_active","talk_seconds":42})")));
    Clock::advance(1000);
    QVERIFY(waitFor(
        [&] { return _session->verificationStatus() == QStringLiteral("verified_active"); }));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_interested"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(CallDialogParts { dialog }.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    QCOMPARE(requestsTo("POST", kDispositionPath), 1);
}

// The end request never gets an answer. The dialog stays usable meanwhile, polls keep going, and
// saving waits for the running end instead of sending another; up to 9 s are allowed for the call
// to count as ended.
void CallDialogTest::hungEndKeepsTheDialogUsable()
{
    _server.route("POST", kEndPath, ScriptedResponse::hang());
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    click(parts.endCallButton());
    QVERIFY(waitFor([&] { return requestsTo("POST", kEndPath) == 1; }));
    QVERIFY(_session->isEnding());
    // While the end request hangs the controls and the form still work, and the polls go on.
    click(findByName<QPushButton>(dialog, "muteButton"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)
            && Toast::find(dialog)->text() == QStringLiteral("🔇 Microphone Muted (PC & Bluetooth)");
    }));
    click(findByName<ChoiceChip>(dialog, "outcomeChip_no_answer"));
    const int polls = requestsTo("GET", kStatusPath);
    advanceSeconds(5);
    QVERIFY(waitFor([&] { return requestsTo("GET", kStatusPath) >= polls + 5; }));
    // Saving now waits for the running end instead of sending a second one.
    click(parts.saveButton());
    // The save is under way before the end has finished.
    QVERIFY(_session->isSubmitting());
    QVERIFY(waitFor([&] { return _session->callEnded(); }, 9000));
    QSignalSpy finished(dialog, &QDialog::finished);
    // The dialog may close or be deleted; either counts.
    QVERIFY(waitFor([&] { return finished.count() == 1 || !_dialog; }, 5000));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    QCOMPARE(requestsTo("POST", kDispositionPath), 1);
}

// With no link, ending starts recording checks every 2 s, and they stop after the fifteenth. A
// second call finds the recording on its third check.
void CallDialogTest::noLinkChecksTheServerAtMostFifteenTimes()
{
    realBridge();
    _tools->rule(
        QStringLiteral("adb"), QStringLiteral("devices"), 0, "List of devices attached\n\n");
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    click(parts.endCallButton());
    QVERIFY(waitFor([&] { return _session->isPollingForRecording(); }, 8000));
    // Fifteen checks, two seconds apart, and no sixteenth however long the dialog stays open.
    for (int i = 1; i <= 15; ++i) {
        // Each 2 s step adds exactly one check.
        Clock::advance(2000);
        QCOMPARE(_session->recordingChecks(), i);
    }
    QVERIFY(!_session->isPollingForRecording());
    // Ten more seconds after the fifteenth check add none.
    Clock::advance(10000);
    QCOMPARE(_session->recordingChecks(), 15);
    QVERIFY(!_session->recordingUploaded());
    _server.waitUntilQuiet(200);
    const int polls = requestsTo("GET", kStatusPath);
    // Buttons stay for the agent; "Mobile Sync" with nothing there says so.
    QVERIFY(isShown(findByName(dialog, "mobileSyncButton")));
    // Mobile Sync sends a status poll and, with no recording, says the phone is still looking.
    click(findByName<QPushButton>(dialog, "mobileSyncButton"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)->text()
            == QStringLiteral("Mobile app is locating recording or syncing. Please try again in a "
                              "few moments.");
    }));
    QVERIFY(requestsTo("GET", kStatusPath) > polls);
    QVERIFY(isShown(findByName(dialog, "mobileSyncButton")));

    // A new call whose recording appears on the third check stops there with one toast. Its polls
    // (every 800 ms from the start) and its checks (every 2 s from 100 ms on) never fall due
    // together, so the check, not a poll, is the first to see the recording.
    dialog->done(QDialog::Rejected);
    _server.reset();
    _server.route("GET", kStatusPath, ScriptedResponse::json(200, status(R"({})")));
    ActiveCallDialog *second = openDialog();
    QVERIFY(second);
    Clock::advance(100);
    click(CallDialogParts { second }.endCallButton());
    QVERIFY(waitFor([&] { return _session->isPollingForRecording(); }, 8000));
    // Trace from the start: the checks fall at 2100 and 4100 ms, the polls at multiples of 800 ms,
    // and each step brings one or the other; after 5600 ms two checks have run. The next check, at
    // 6100 ms, comes 500 ms later, before the poll at 6400 ms.
    for (const int step : { 1500, 500, 1900, 100, 1500 }) {
        const int sent = _server.requestCount();
        Clock::advance(step);
        QVERIFY(waitFor([&] { return _server.requestCount() > sent; }));
        _server.waitUntilQuiet(50);
    }
    QCOMPARE(_session->recordingChecks(), 2);
    QVERIFY(!_session->recordingUploaded());
    _server.route(
        "GET", kStatusPath, ScriptedResponse::json(200, status(R"({"has_recording":true})")));
    Clock::advance(500);
    QVERIFY(waitFor([&] { return _session->recordingUploaded(); }));
    QVERIFY(!_session->isPollingForRecording());
    // The check that saw it was the third, and no more checks follow.
    QCOMPARE(_session->recordingChecks(), 3);
    QCOMPARE(Toast::find(second)->text(),
        QStringLiteral("✓ Call recording auto-uploaded by Mobile App!"));
    QCOMPARE(findByName<WrappingLabel>(second, "recordingLine")->text(),
        QStringLiteral("File: Uploaded by Mobile Companion App"));
    // With the recording in, its buttons go away.
    QVERIFY(!isShown(findByName(second, "recordingButtons")));
    CallDialogParts { second }.scrollTo("recordingPanel");
    saveScreenshot(second, "call_dialog_recording_uploaded");
}

// In test mode the phone is on Bluetooth without a USB link: ending sends only the end request and
// starts no recording checks, while the USB pull button stays on offer.
void CallDialogTest::bluetoothOnlyFetchesNothing()
{
    // Test mode: the phone is on Bluetooth and no USB link exists.
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    _server.waitUntilQuiet(100);
    const int before = _server.requestCount();
    click(CallDialogParts { dialog }.endCallButton());
    QVERIFY(waitFor([&] { return _session->callEnded(); }));
    QTest::qWait(200);
    QVERIFY(!_session->isPollingForRecording());
    // Only the end request went out.
    QCOMPARE(_server.requestCount(), before + 1);
    QCOMPARE(_session->recordingChecks(), 0);
    QVERIFY(isShown(findByName(dialog, "pullUsbButton")));
    // A status poll that reports the recording marks it, without a toast.
    _server.route("GET", kStatusPath,
        ScriptedResponse::json(
            200, status(R"({"verification_status":"relay_ended","has_recording":true})")));
    Clock::advance(800);
    QVERIFY(waitFor([&] { return _session->recordingUploaded(); }));
    // A poll that reports the recording marks it without a check and without a new toast; the
    // end's toast is still the one shown.
    QCOMPARE(_session->recordingChecks(), 0);
    QCOMPARE(Toast::find(dialog)->text(),
        QStringLiteral("🔴 Call terminated. Please record call outcome below."));
}

// A USB device is listed, its recordings folder lists call_1.m4a and the pull returns bytes; every
// other adb command succeeds with no output. The first poll already reports the end, so the pull
// and upload happen without a click, once.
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
    QVERIFY(waitFor([&] { return _session->recordingUploaded(); }, 10000));
    QCOMPARE(_session->recordingLabel(), QStringLiteral("call_1.m4a"));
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
    // The upload carries the pulled bytes.
    QVERIFY(uploads.first().body.contains("RIFF-audio"));
    QVERIFY(!_session->isPollingForRecording());
}

// A device is listed but every other adb command fails with exit code 1. Hold still toasts, the
// timer keeps going, the end still sends one request, the silent pull afterwards shows nothing,
// and a manual pull reports in amber.
void CallDialogTest::phoneRefusingEverythingStillEnds()
{
    realBridge();
    _tools->rule(QStringLiteral("adb"), QStringLiteral("devices"), 0,
        "List of devices attached\nR58M12\tdevice usb:1-1 model:Pixel_8\n");
    _tools->rule(QStringLiteral("adb"), QStringLiteral("*"), 1, "", "error: closed");
    ActiveCallDialog *dialog = openDialog();
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    click(findByName<QPushButton>(dialog, "holdButton"));
    QVERIFY(waitFor([&] {
        return Toast::find(dialog)
            && Toast::find(dialog)->text() == QStringLiteral("⏸️ Call placed on hold");
    }));
    click(findByName<QPushButton>(dialog, "keypadButton"));
    click(findByName<QPushButton>(dialog, "keypadKey1"));
    const int ticks = _session->elapsedSeconds();
    advanceSeconds(3);
    QCOMPARE(_session->elapsedSeconds(), ticks + 3);
    click(parts.endCallButton());
    QVERIFY(waitFor([&] { return _session->callEnded(); }, 10000));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
    // The failed silent pull shows nothing and leaves the buttons.
    QVERIFY(waitFor([&] { return isShown(findByName(dialog, "pullUsbButton")); }, 10000));
    QVERIFY(!_session->recordingUploaded());
    click(findByName<QPushButton>(dialog, "pullUsbButton"));
    QVERIFY(
        waitFor([&] { return Toast::find(dialog)->colour() == QColor(theme::toastAmber); }, 10000));
    // The save goes through with the same single end.
    click(findByName<ChoiceChip>(dialog, "outcomeChip_wrong_number"));
    QSignalSpy finished(dialog, &QDialog::finished);
    click(parts.saveButton());
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(requestsTo("POST", kEndPath), 1);
}

// Card widths: above 680 the card stays 640; at and below it narrows with the window, 626 at 680,
// 552 at 600 (92 %), 352 at 400, and at 300 it fills the window.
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
    // Every row uses a 600-pixel-high window, too short for all sections.
    ActiveCallDialog *dialog = openDialog(7, std::nullopt, QSize(windowWidth, 600));
    QVERIFY(dialog);
    settle();
    QCOMPARE(dialog->card()->width(), cardWidth);
    // Short window: the sections scroll, the footer stays in view (the tiniest card, with its
    // header stacked, may scroll as a whole to reach it).
    auto *sections = findByName<QScrollArea>(dialog, "callSectionsScroll");
    // The sections must scroll in a window this short.
    QVERIFY(sections->verticalScrollBar()->maximum() > 0);
    const QRect save = rectIn(CallDialogParts { dialog }.saveButton(), dialog);
    auto *outer = findByName<QScrollArea>(dialog, "dialogScroll");
    // Either the save button is inside the dialog or the outer scroll lets it be reached; from 400
    // pixels wide up it must be inside.
    QVERIFY2(dialog->rect().contains(save) || outer->verticalScrollBar()->maximum() > 0,
        qPrintable(QStringLiteral("save at %1,%2").arg(save.x()).arg(save.y())));
    if (windowWidth >= 400)
        QVERIFY(dialog->rect().contains(save));
    // Nothing in the header or the footer is cut or drawn over its neighbour at any width.
    const QStringList clipped = clippedTexts(dialog->card());
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("\n"))));
    if (windowWidth == 400)
        saveScreenshot(dialog, "call_dialog_narrow");
}

void CallDialogTest::footerInViewOnCommonScreens_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("1280 x 720") << QSize(1280, 720);
    QTest::newRow("1366 x 768") << QSize(1366, 768);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

// In each of these sizes the outer scroll never scrolls and the four footer buttons stay inside
// the window at the top, the middle and the end of the sections.
void CallDialogTest::footerInViewOnCommonScreens()
{
    QFETCH(QSize, window);
    ActiveCallDialog *dialog = openDialog(7, std::nullopt, window);
    QVERIFY(dialog);
    settle();
    CallDialogParts parts { dialog };
    // Whatever is scrolled, who is called and the footer's buttons stay on screen.
    auto *sections = findByName<QScrollArea>(dialog, "callSectionsScroll");
    // Each round checks the current position, then scrolls on: to half of the maximum, then the
    // maximum, then one and a half times it, clamped to the maximum.
    for (int step = 0; step < 3; ++step) {
        for (QWidget *part : { static_cast<QWidget *>(parts.saveButton()),
                 static_cast<QWidget *>(parts.dismissButton()),
                 static_cast<QWidget *>(parts.endCallNowButton()),
                 static_cast<QWidget *>(parts.endCallButton()) }) {
            QVERIFY2(dialog->rect().contains(rectIn(part, dialog)),
                qPrintable(part->objectName() + QStringLiteral(" is outside the window")));
        }
        QCOMPARE(
            findByName<QScrollArea>(dialog, "dialogScroll")->verticalScrollBar()->maximum(), 0);
        sections->verticalScrollBar()->setValue(
            sections->verticalScrollBar()->maximum() * (step + 1) / 2);
        settle();
    }
    // Tab into a field below the fold brings it into view.
    sections->verticalScrollBar()->setValue(0);
    auto *note = findByName<QLineEdit>(dialog, "callbackNoteEdit");
    // Focus by Tab is what scrolls the field into view.
    note->setFocus(Qt::TabFocusReason);
    settle();
    QVERIFY(sections->viewport()->rect().contains(rectIn(note, sections->viewport())));
    if (window.height() == 720) {
        sections->verticalScrollBar()->setValue(0);
        saveScreenshot(dialog, "call_dialog_1280x720");
    }
}

// Single keys act only outside text fields. M mutes and unmutes, H holds, and digits send tones
// only while the keypad is open. B and C pick outcomes and T picks tomorrow's follow-up, so the
// save sends 15 March at 10:00 with the notes "mhc1". Ctrl+S saves even from the notes.
void CallDialogTest::singleKeysDriveTheCall()
{
    ActiveCallDialog *dialog = openDialog(7, std::nullopt, QSize(1280, 720));
    QVERIFY(dialog);
    CallDialogParts parts { dialog };
    auto *controls = dialog->findChild<CallControlsPanel *>();
    QSignalSpy tones(controls, &CallControlsPanel::toneSent);
    QSignalSpy mutes(controls, &CallControlsPanel::muteChanged);
    auto *notes = findByName<QPlainTextEdit>(dialog, "notesEdit");
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    };
    // As a keyboard types them: "*" and "#" need Shift on most layouts.
    const auto type = [](char c, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), c, m);
    };

    // In the notes, every key is typing: nothing is muted, chosen or dialled.
    QVERIFY(waitFor([&] { return QApplication::focusWidget() == notes; }));
    // Typed into the notes, these letters and the digit stay text and trigger nothing.
    QTest::keyClicks(notes, "mhc1");
    QCOMPARE(notes->toPlainText(), QStringLiteral("mhc1"));
    QCOMPARE(mutes.count(), 0);
    QVERIFY(!findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested")->isSelected());

    // Outside a text field: M mutes and unmutes, H holds; digits do nothing while the keypad is
    // shut.
    auto *keypad = findByName<QPushButton>(dialog, "keypadButton");
    keypad->setFocus(Qt::TabFocusReason);
    key(Qt::Key_M);
    QCOMPARE(findByName<Pill>(dialog, "muteBadge")->text(), QStringLiteral("Muted"));
    // Its toast shows beside the card, over none of the controls.
    QVERIFY(waitFor([&] { return Toast::find(dialog) && Toast::find(dialog)->isVisible(); }));
    // The toast must sit clear of the card's whole rectangle, mapped to the host.
    QVERIFY(!Toast::find(dialog)->geometry().intersects(
        QRect(dialog->card()->mapTo(_host.get(), QPoint(0, 0)), dialog->card()->size())));
    key(Qt::Key_M);
    QCOMPARE(findByName<Pill>(dialog, "muteBadge")->text(), QStringLiteral("Mic Live"));
    key(Qt::Key_H);
    QCOMPARE(shownText(findByName<QPushButton>(dialog, "holdButton")), QStringLiteral("Resume"));
    keypad->setFocus(Qt::TabFocusReason);
    // The keypad is still shut, so the digit sends no tone.
    type('1');
    QCOMPARE(tones.count(), 0);

    // Enter opens the keypad; then the digits, * and # go to the line.
    key(Qt::Key_Return);
    QVERIFY(isShown(findByName<QWidget>(dialog, "keypadPanel")));
    type('1');
    type('*', Qt::ShiftModifier);
    type('#', Qt::ShiftModifier);
    // The keypad modifier still sends the digit as a tone.
    type('7', Qt::KeypadModifier);
    type('1'); // the same key twice in a row sends it twice
    type('1');
    QStringList sent;
    for (const QList<QVariant> &tone : tones)
        sent << tone.first().toString();
    QCOMPARE(sent, QStringList({ "1", "*", "#", "7", "1", "1" }));
    QCOMPARE(
        findByName<QLabel>(dialog, "dtmfSentLabel")->text(), QStringLiteral("DTMF Sent: 1*#711"));
    // Ctrl with a digit is not a tone.
    key(Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(tones.count(), 6);

    // A letter picks the outcome and the follow-up, each shown on its chip; Ctrl+S saves.
    QCOMPARE(findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested")->keyHint(),
        QStringLiteral("C"));
    keypad->setFocus(Qt::TabFocusReason);
    key(Qt::Key_B);
    QVERIFY(findByName<ChoiceChip>(dialog, "outcomeChip_busy")->isSelected());
    key(Qt::Key_C);
    QVERIFY(findByName<ChoiceChip>(dialog, "outcomeChip_callback_requested")->isSelected());
    QVERIFY(!findByName<ChoiceChip>(dialog, "outcomeChip_busy")->isSelected());
    key(Qt::Key_T);
    QSignalSpy finished(dialog, &QDialog::finished);
    // The shortcut works even with focus back in the notes.
    notes->setFocus(Qt::TabFocusReason);
    key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(waitFor([&] { return finished.count() == 1; }));
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
    const QJsonObject body = bodyOf(requests(kDispositionPath).first());
    QCOMPARE(body.value("disposition").toString(), QStringLiteral("callback_requested"));
    QCOMPARE(body.value("followup_datetime").toString(), QStringLiteral("2025-03-15 10:00:00"));
    QCOMPARE(body.value("notes").toString(), QStringLiteral("mhc1"));
    Q_UNUSED(parts);
}

// A wheel over the volume slider scrolls the sections while the slider has no focus, leaving the
// volume at 85; with the slider focused it changes the volume and the sections stay put.
void CallDialogTest::wheelOverTheVolumeScrollsUnlessFocused()
{
    ActiveCallDialog *dialog = openDialog(7, std::nullopt, QSize(1280, 720));
    QVERIFY(dialog);
    auto *slider = findByName<QSlider>(dialog, "volumeSlider");
    auto *sections = findByName<QScrollArea>(dialog, "callSectionsScroll");
    QVERIFY(sections->verticalScrollBar()->maximum() > 0);
    const auto wheel = [&](int delta) {
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        QWheelEvent event(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &event);
    };
    findByName<QPlainTextEdit>(dialog, "notesEdit")->setFocus();
    // A negative delta scrolls down, so the sections move off the top.
    wheel(-120);
    QCOMPARE(slider->value(), 85);
    QVERIFY(sections->verticalScrollBar()->value() > 0);
    slider->setFocus(Qt::TabFocusReason);
    const int scrolled = sections->verticalScrollBar()->value();
    wheel(120);
    QVERIFY(slider->value() != 85);
    QCOMPARE(sections->verticalScrollBar()->value(), scrolled);
}

QTEST_MAIN(CallDialogTest)
#include "call_dialog_test.moc"
