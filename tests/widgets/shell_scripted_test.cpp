// The workspace shell against scripted server answers: the link card for every companion answer,
// the due-callback reminder with its timing, snooze and call, and refreshes that overlap.

#include "../unit/diagnostics_canned_probes.h"
#include "call_probe.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "core/diagnostics/diagnostics_service.h"
#include "core/diagnostics/hardware_runs.h"
#include "scripted_http_server.h"
#include "shell_probe.h"
#include "stand_in_phone.h"
#include "stand_in_tools.h"
#include "views/calls/incoming_call_dialog.h"
#include "views/shell/due_callback_reminder_dialog.h"
#include "views/shell/sign_out_dialog.h"
#include "widgets/icon_label.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace tavro;
using namespace tavro::test;

namespace {

const QByteArray kDevicesPath = "/api/v1/devices/status";
const QByteArray kCallsPath = "/api/v1/scheduler/scheduled-calls";
const QByteArray kAutoQueuePath = "/api/v1/scheduler/auto-queue-due";
const QByteArray kInitiatePath = "/api/v1/calls/initiate";

const QByteArray kLead
    = R"({"id":31,"first_name":"Maya","last_name":"Patel","phone":"+14155550123",)"
      R"("status":"contacted","lead_score":80})";

// 10:00 on an ordinary day, local time, unless a case pins another moment.
QDateTime morning()
{
    return QDateTime(QDate(2025, 3, 14), QTime(10, 0));
}

QByteArray dueCall(qint64 id, const QDateTime &at, const QByteArray &lead = kLead)
{
    QByteArray call = R"({"id":)" + QByteArray::number(id) + R"(,"lead_id":)"
        + (lead.isEmpty() ? QByteArray::number(40 + id) : QByteArray("31"))
        + R"(,"title":"Product demo follow-up","scheduled_at":")"
        + at.toString(Qt::ISODate).toUtf8() + R"(","status":"pending")";
    if (!lead.isEmpty())
        call += R"(,"lead":)" + lead;
    return call + "}";
}

QByteArray dueList(const QList<QByteArray> &calls)
{
    return R"({"status":"success","data":{"scheduled_calls":[)" + calls.join(',') + "]}}";
}

QByteArray companion(const QByteArray &inner)
{
    return R"({"status":"success","data":{"mobile_companion":)" + inner + "}}";
}

} // namespace

class ShellScriptedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void linkCardFollowsTheLinks_data();
    void linkCardFollowsTheLinks();
    void shortWindowKeepsCardAndFooterInView();
    void reminderOnlyWithinTwoMinutes_data();
    void reminderOnlyWithinTwoMinutes();
    void reminderShowsTheCallback_data();
    void reminderShowsTheCallback();
    void reminderStartsOnTheHarmlessChoice();
    void snoozeWritesTheTimeFifteenMinutesOn_data();
    void snoozeWritesTheTimeFifteenMinutesOn();
    void callNowRegistersAndOpensTheCall_data();
    void callNowRegistersAndOpensTheCall();
    void dueCallbacksAreRemindedOneAtATimeAndOnce();
    void callsArrivingDuringALiveCallStartNothing();
    void shellDetectionJoinsTheSharedRun();
    void refreshesDoNotWaitForEachOther();
    void closingTheShellClosesItsDialogs();

private:
    // Routes the answers every refresh needs; the due list and the companion answer per case.
    void script(const QByteArray &dueCalls, const QByteArray &devices);
    QList<RecordedRequest> sinceSignIn() const;
    int requestsTo(const QByteArray &method, const QByteArray &path) const;
    // The shell once its first refresh has ended.
    DesktopShell *openAndRefresh(const QSize &size = QSize(1280, 800));
    ShellProbe parts() const { return { _shell.get() }; }

    QTemporaryDir _appData;
    ScriptedHttpServer _server;
    std::unique_ptr<DesktopShell> _shell;
    std::unique_ptr<testing::StandInTools> _noTools;
};

void ShellScriptedTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY(_server.listen());
    // The sign-in screen's own reachability ping is not one of the agent's requests.
    _server.answerUnrecorded(
        "GET", "/api/v1/ping", ScriptedResponse::json(200, R"({"status":"ok"})"));
}

void ShellScriptedTest::init()
{
    _server.reset();
    Clock::setFixed(morning());
    script(dueList({}), companion(R"({"connected":true,"device_id":"PIXEL-8"})"));
    _server.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"token":"tok-shell","user":{"name":"Amira Khan"}}})"));
    QVERIFY(signInFresh(_server.baseUrl(), "agent@tavro.test", "secret-pass"));
}

void ShellScriptedTest::cleanup()
{
    _shell.reset();
    // Runs of the closed shell and the feeds may still have requests on their way; they end here,
    // before the next case resets the server, so that they are not counted there.
    _server.waitUntilQuiet();
    Clock::setFixed({});
    qputenv("TAVRO_TEST_MODE", "1");
    LocalHardwareService::instance().setBackend(createDefaultHardwareBackend());
    _noTools.reset();
}

void ShellScriptedTest::script(const QByteArray &dueCalls, const QByteArray &devices)
{
    _server.route("GET", kDevicesPath, ScriptedResponse::json(200, devices));
    _server.route("GET", kCallsPath, ScriptedResponse::json(200, dueCalls));
    _server.route("POST", kAutoQueuePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"queued_count":1}})"));
}

QList<RecordedRequest> ShellScriptedTest::sinceSignIn() const
{
    // Requests still in flight when the previous case ended may arrive after the reset; the
    // client sends them again on a new connection.
    const QList<RecordedRequest> all = _server.requests();
    qsizetype signIn = all.size();
    while (signIn > 0 && all.at(signIn - 1).path() != "/api/v1/auth/login")
        --signIn;
    return all.mid(signIn);
}

int ShellScriptedTest::requestsTo(const QByteArray &method, const QByteArray &path) const
{
    int count = 0;
    for (const RecordedRequest &request : sinceSignIn())
        count += request.method == method && request.path() == path;
    return count;
}

DesktopShell *ShellScriptedTest::openAndRefresh(const QSize &size)
{
    _shell = std::make_unique<DesktopShell>(createWorkPage);
    QSignalSpy refreshes(_shell.get(), &DesktopShell::hardwareChecked);
    showActive(_shell.get(), size);
    if (!waitFor([&] { return !refreshes.isEmpty(); }, 10000))
        return nullptr;
    return _shell.get();
}

void ShellScriptedTest::linkCardFollowsTheLinks_data()
{
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<bool>("phoneLinked");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("screenshot");

    const QString online = QStringLiteral("Mobile App Online");
    const QString handsFree = QStringLiteral("Hands-Free Mode Active");
    const QString offline = QStringLiteral("Mobile Companion Offline");
    const QString handsFreeDetail
        = QStringLiteral("● Phone Audio Linked\nVoice handled by PC. Zero phone touching.");
    const QString offlineDetail
        = QStringLiteral("● Phone App Disconnected\nOpen Mobile APK or link BT/USB.");
    const auto ready = [](const QString &device) {
        return QStringLiteral("● %1 Ready\nRemote Dial, SMS & WA live.").arg(device);
    };

    QTest::newRow("companion with its id")
        << companion(R"({"connected":true,"device_id":"PIXEL-8"})") << true << online
        << ready("PIXEL-8") << QString();
    QTest::newRow("companion without id") << companion(R"({"connected":true})") << true << online
                                          << ready("Android Phone") << QString();
    QTest::newRow("empty id counts as none")
        << companion(R"({"connected":true,"device_id":""})") << true << online
        << ready("Android Phone") << QString();
    QTest::newRow("numeric id in text form") << companion(R"({"connected":true,"device_id":4711})")
                                             << true << online << ready("4711") << QString();
    QTest::newRow("companion at the top level without data")
        << QByteArray(R"({"mobile_companion":{"connected":true,"device_id":"TOP-1"}})") << true
        << online << ready("TOP-1") << QString();
    QTest::newRow("companion online outranks no phone")
        << companion(R"({"connected":true,"device_id":"PIXEL-8"})") << false << online
        << ready("PIXEL-8") << QString();
    QTest::newRow("text true is offline, phone linked")
        << companion(R"({"connected":"true","device_id":"PIXEL-8"})") << true << handsFree
        << handsFreeDetail << QStringLiteral("shell_link_hands_free");
    QTest::newRow("number 1 is offline, phone linked")
        << companion(R"({"connected":1})") << true << handsFree << handsFreeDetail << QString();
    QTest::newRow("companion offline, no phone")
        << companion(R"({"connected":false,"device_id":"PIXEL-8"})") << false << offline
        << offlineDetail << QStringLiteral("shell_link_offline");
    QTest::newRow("text true, no phone")
        << companion(R"({"connected":"true"})") << false << offline << offlineDetail << QString();
    QTest::newRow("companion not an object, no phone")
        << companion(R"("connected")") << false << offline << offlineDetail << QString();
}

void ShellScriptedTest::linkCardFollowsTheLinks()
{
    QFETCH(QByteArray, devices);
    QFETCH(bool, phoneLinked);
    QFETCH(QString, headline);
    QFETCH(QString, detail);
    QFETCH(QString, screenshot);

    script(dueList({}), devices);
    if (!phoneLinked) {
        // The real Linux back-end on a machine with no phone: no adb, no bluetoothctl, no USB.
        _noTools = std::make_unique<testing::StandInTools>(true);
        auto backend = std::make_shared<PosixTools>();
        backend->setSysfsRoot(_noTools->root());
        LocalHardwareService::instance().setBackend(backend);
        qunsetenv("TAVRO_TEST_MODE");
    }
    QVERIFY(openAndRefresh());
    ShellProbe probe { _shell.get() };
    QCOMPARE(_shell->handsFreeLinked(), phoneLinked);
    QCOMPARE(probe.linkCard()->headline(), headline);
    QCOMPARE(probe.linkCard()->detail(), detail);
    const QColor colour
        = theme::color(headline == "Mobile Companion Offline" ? theme::amber500 : theme::green500);
    QCOMPARE(probe.linkCard()->content().colour, colour);
    QCOMPARE(findByName<IconLabel>(probe.linkCard(), "linkStatusIcon")->colour(), colour);
    settle();
    QVERIFY2(clippedTexts(probe.sidebar()).isEmpty(),
        qPrintable(clippedTexts(probe.sidebar()).join('\n')));
    if (!screenshot.isEmpty())
        QVERIFY(!saveScreenshot(_shell.get(), screenshot).isEmpty());
}

void ShellScriptedTest::shortWindowKeepsCardAndFooterInView()
{
    script(dueList({}), companion(R"({"connected":"true"})"));
    QVERIFY(openAndRefresh(QSize(1024, 560)));
    ShellProbe probe { _shell.get() };
    settle();
    // The entries scroll; the link card and the agent footer stay whole at the bottom.
    auto *scroll = findByName<QScrollArea>(probe.sidebar(), "shellNavigationScroll");
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    const QRect card = rectIn(probe.linkCard(), _shell.get());
    const QRect footer = rectIn(findByName(probe.sidebar(), "agentFooter"), _shell.get());
    QVERIFY(card.bottom() < footer.top());
    QCOMPARE(footer.bottom(), _shell->height() - 1);
    QVERIFY(card.top() > rectIn(scroll, _shell.get()).top());
    QVERIFY2(clippedTexts(probe.linkCard()).isEmpty(),
        qPrintable(clippedTexts(probe.linkCard()).join('\n')));
    QVERIFY(!saveScreenshot(_shell.get(), "shell_short_window").isEmpty());

    // An entry scrolled out of view is still reached by scrolling.
    ShellNavEntry *last = probe.entry(9);
    scroll->ensureWidgetVisible(last);
    settle();
    click(last);
    QCOMPARE(_shell->selectedScreen(), 9);
}

void ShellScriptedTest::reminderOnlyWithinTwoMinutes_data()
{
    QTest::addColumn<int>("secondsAhead");
    QTest::addColumn<bool>("remindedAtOnce");

    QTest::newRow("90 s ahead") << 90 << true;
    QTest::newRow("119 s ahead") << 119 << true;
    QTest::newRow("exactly 2 min ahead waits") << 120 << false;
    QTest::newRow("3 min ahead waits") << 180 << false;
    QTest::newRow("10 min overdue") << -600 << true;
}

void ShellScriptedTest::reminderOnlyWithinTwoMinutes()
{
    QFETCH(int, secondsAhead);
    QFETCH(bool, remindedAtOnce);

    script(dueList({ dueCall(7, morning().addSecs(secondsAhead)) }),
        companion(R"({"connected":true})"));
    QVERIFY(openAndRefresh());
    QCOMPARE(bool(parts().reminder()), remindedAtOnce);
    QCOMPARE(requestsTo("POST", kAutoQueuePath), remindedAtOnce ? 1 : 0);
    if (remindedAtOnce) {
        QCOMPARE(_shell->remindedCallIds(), QSet<qint64> { 7 });
        QVERIFY(_shell->reminderShowing());
        return;
    }
    QVERIFY(_shell->remindedCallIds().isEmpty());

    // A later refresh, once the time has come within two minutes, reminds it.
    Clock::advance((secondsAhead - 119) * 1000);
    QSignalSpy refreshes(_shell.get(), &DesktopShell::hardwareChecked);
    QVERIFY(parts().waitForRefreshes(refreshes, 1));
    QVERIFY(waitFor([&] { return parts().reminder() != nullptr; }, 10000));
    QCOMPARE(parts().reminder()->call().id(), 7);
    QCOMPARE(requestsTo("POST", kAutoQueuePath), 1);
}

void ShellScriptedTest::reminderShowsTheCallback_data()
{
    QTest::addColumn<QByteArray>("lead");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("screenshot");

    QTest::newRow("with its lead")
        << kLead << "Maya Patel" << LeadModel::maskNumber("+14155550123") << "shell_reminder";
    QTest::newRow("without lead data")
        << QByteArray() << "Scheduled Contact #47" << QString() << "shell_reminder_without_lead";
}

void ShellScriptedTest::reminderShowsTheCallback()
{
    QFETCH(QByteArray, lead);
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QString, screenshot);

    script(dueList({ dueCall(7, QDateTime(QDate(2025, 3, 14), QTime(10, 1, 30)), lead) }),
        companion(R"({"connected":true})"));
    QVERIFY(openAndRefresh());
    DueCallbackReminderDialog *dialog = parts().reminder();
    QVERIFY(dialog && isShown(dialog));
    QCOMPARE(findByName<QLabel>(dialog, "reminderTitle")->text(),
        QStringLiteral("Scheduled Callback Due"));
    auto *alarm = findByName<IconLabel>(dialog, "reminderIcon");
    QCOMPARE(alarm->icon(), Icon::Alarm);
    QCOMPARE(alarm->colour(), theme::color(theme::amber600));
    QCOMPARE(findByName<QLabel>(dialog, "reminderLeadName")->text(), name);
    auto *phoneLine = findByName<QLabel>(dialog, "reminderPhone");
    QCOMPARE(phoneLine ? phoneLine->text() : QString(), phone);
    QCOMPARE(withoutIsolates(findByName<QLabel>(dialog, "reminderWhen")->text()),
        QStringLiteral("Product demo follow-up • 10:01"));
    QCOMPARE(findByName<QLabel>(dialog, "reminderQueued")->text(),
        QStringLiteral("Auto-added to your Power Dialer Queue."));
    QCOMPARE(shownText(dialog->laterButton()), QStringLiteral("Later"));
    QCOMPARE(shownText(dialog->snoozeButton()), QStringLiteral("+15m Snooze"));
    QCOMPARE(dialog->callNowButton() != nullptr, !phone.isEmpty());
    if (dialog->callNowButton()) {
        QCOMPARE(shownText(dialog->callNowButton()), QStringLiteral("Call Now"));
        QCOMPARE(dialog->callNowButton()->property("role").toString(), QStringLiteral("success"));
    }
    QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join('\n')));
    QVERIFY(!saveScreenshot(_shell.get(), screenshot).isEmpty());

    // A click beside the card closes it like "Later".
    ShellProbe { _shell.get() }.clickOutsideDialogs();
    QVERIFY(waitFor([&] { return !parts().reminder(); }));
    QVERIFY(!_shell->reminderShowing());
    QCOMPARE(requestsTo("POST", "/api/v1/scheduler/7/reschedule"), 0);
}

void ShellScriptedTest::reminderStartsOnTheHarmlessChoice()
{
    // The reminder pops up by itself while the agent may be typing: a Space or Enter that lands
    // in it must not dial, so focus starts on "Later".
    script(dueList({ dueCall(7, morning().addSecs(60)) }), companion(R"({"connected":true})"));
    QVERIFY(openAndRefresh());
    DueCallbackReminderDialog *dialog = parts().reminder();
    QVERIFY(dialog && dialog->callNowButton());
    QVERIFY(waitFor([&] { return QApplication::focusWidget() == dialog->laterButton(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(waitFor([&] { return !parts().reminder(); }));
    QVERIFY(_server.waitUntilQuiet());
    QCOMPARE(requestsTo("POST", kInitiatePath), 0);
    QCOMPARE(requestsTo("POST", "/api/v1/scheduler/7/reschedule"), 0);
}

void ShellScriptedTest::snoozeWritesTheTimeFifteenMinutesOn_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("23:50 becomes 00:05 of the next day")
        << QDateTime(QDate(2025, 3, 14), QTime(23, 50)) << QByteArray("2025-03-15 00:05:00");
    QTest::newRow("new year") << QDateTime(QDate(2025, 12, 31), QTime(23, 50, 30))
                              << QByteArray("2026-01-01 00:05:00");
    QTest::newRow("end of February")
        << QDateTime(QDate(2025, 2, 28), QTime(23, 59, 59)) << QByteArray("2025-03-01 00:14:00");
    QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 28), QTime(23, 45))
                              << QByteArray("2024-02-29 00:00:00");
    QTest::newRow("morning, seconds dropped")
        << QDateTime(QDate(2025, 3, 14), QTime(9, 7, 59)) << QByteArray("2025-03-14 09:22:00");
}

void ShellScriptedTest::snoozeWritesTheTimeFifteenMinutesOn()
{
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, expected);

    Clock::setFixed(now);
    script(dueList({ dueCall(7, now.addSecs(30)) }), companion(R"({"connected":true})"));
    _server.route("POST", "/api/v1/scheduler/7/reschedule",
        ScriptedResponse::json(200, R"({"status":"success"})"));
    QVERIFY(openAndRefresh());
    QVERIFY(parts().reminder());

    click(parts().reminder()->snoozeButton());
    QVERIFY(!_shell->reminderShowing());
    QVERIFY(waitFor([&] { return requestsTo("POST", "/api/v1/scheduler/7/reschedule") == 1; }));
    QVERIFY(waitFor([&] { return !parts().reminder(); }));
    const QList<RecordedRequest> requests = sinceSignIn();
    const auto snooze = std::find_if(requests.begin(), requests.end(),
        [](const RecordedRequest &r) { return r.path() == "/api/v1/scheduler/7/reschedule"; });
    QCOMPARE(snooze->body, R"({"scheduled_at":")" + expected + R"(","notes":"Snoozed +15m"})");
    // Once the server has answered, the feed reloads so the callback's new time shows there.
    const qsizetype answered = snooze - requests.begin();
    QVERIFY(waitFor([&] {
        const QList<RecordedRequest> later = sinceSignIn().mid(answered + 1);
        return std::any_of(later.begin(), later.end(),
            [](const RecordedRequest &r) { return r.target == kCallsPath + "?filter=all"; });
    }));
}

void ShellScriptedTest::callNowRegistersAndOpensTheCall_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<qint64>("callAttemptId");

    QTest::newRow("registered") << 200
                                << QByteArray(
                                       R"({"status":"success","data":{"call_attempt_id":77}})")
                                << qint64(77);
    QTest::newRow("refused by policy")
        << 403 << QByteArray(R"({"status":"error","message":"Lead is on the DNC list."})")
        << qint64(0);
    QTest::newRow("no attempt id")
        << 200 << QByteArray(R"({"status":"success","data":{"call_attempt_id":0}})") << qint64(0);
    QTest::newRow("server error") << 500 << QByteArray("oops") << qint64(0);
}

void ShellScriptedTest::callNowRegistersAndOpensTheCall()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(qint64, callAttemptId);

    script(dueList({ dueCall(7, morning().addSecs(60)) }), companion(R"({"connected":true})"));
    _server.route("POST", kInitiatePath, ScriptedResponse::json(status, answer));
    QVERIFY(openAndRefresh());
    QVERIFY(parts().reminder());
    // The registration's answer reaches the shell in the same turn of the event loop that
    // delivers it; any dialog it opens exists right after.
    bool registrationAnswered = false;
    const QMetaObject::Connection watch = connect(ApiService::instance()->client(),
        &DirectHttpClient::answered, this, [&registrationAnswered](const QUrl &url, int) {
            registrationAnswered
                = registrationAnswered || url.path() == QLatin1String(kInitiatePath);
        });
    click(parts().reminder()->callNowButton());
    QVERIFY(waitFor([&] { return requestsTo("POST", kInitiatePath) == 1; }));
    for (const RecordedRequest &request : sinceSignIn()) {
        if (request.path() == kInitiatePath)
            QCOMPARE(request.body,
                QByteArray(
                    R"({"source":"android_app_sim","sim_slot":1,"carrier_name":"Mobile SIM",)"
                    R"("lead_id":31,"phone_number":"+14155550123"})"));
    }
    QVERIFY(waitFor([&] { return registrationAnswered; }));
    disconnect(watch);
    if (callAttemptId == 0) {
        QCoreApplication::processEvents();
        QVERIFY(!openCallDialog(_shell.get()));
        QVERIFY(_shell->findChildren<QDialog *>().isEmpty()
            || std::none_of(_shell->findChildren<QDialog *>().begin(),
                _shell->findChildren<QDialog *>().end(),
                [](QDialog *d) { return d->isVisible(); }));
        return;
    }
    QVERIFY(waitFor([&] { return openCallDialog(_shell.get()) != nullptr; }));
    ActiveCallDialog *call = openCallDialog(_shell.get());
    QCOMPARE(liveCall()->callAttemptId(), callAttemptId);
    QCOMPARE(liveCall()->lead().id(), 31);
    QCOMPARE(liveCall()->lead().phone(), QStringLiteral("+14155550123"));
    QCOMPARE(liveCall()->queueEntryId(), std::nullopt);
    QVERIFY(isShown(call));
    // A click beside the card does not drop the call.
    ShellProbe { _shell.get() }.clickOutsideDialogs();
    QTest::qWait(50);
    QVERIFY(openCallDialog(_shell.get()) && isShown(openCallDialog(_shell.get())));
}

void ShellScriptedTest::dueCallbacksAreRemindedOneAtATimeAndOnce()
{
    script(dueList({ dueCall(7, morning().addSecs(30)), dueCall(8, morning().addSecs(-60)) }),
        companion(R"({"connected":true})"));
    QVERIFY(openAndRefresh());
    ShellProbe probe { _shell.get() };
    QSignalSpy refreshes(_shell.get(), &DesktopShell::hardwareChecked);
    // Refreshes overlap at this period: the one that reminds may end after another one.
    QVERIFY(waitFor([&] { return parts().reminder() != nullptr; }));
    QCOMPARE(parts().reminder()->call().id(), 7);

    // While it is open, refreshes remind nothing else.
    QVERIFY(probe.waitForRefreshes(refreshes, 3));
    QCOMPARE(_shell->remindedCallIds(), QSet<qint64> { 7 });
    QCOMPARE(_shell->findChildren<DueCallbackReminderDialog *>().size(), 1);

    click(parts().reminder()->laterButton());
    QVERIFY(probe.waitForRefreshes(refreshes, 1));
    QVERIFY(waitFor([&] { return parts().reminder() && parts().reminder()->call().id() == 8; }));
    QCOMPARE(_shell->remindedCallIds(), (QSet<qint64> { 7, 8 }));

    // Both were reminded once: none comes back while the agent stays signed in.
    click(parts().reminder()->laterButton());
    QVERIFY(waitFor([&] { return !parts().reminder(); }));
    QVERIFY(probe.waitForRefreshes(refreshes, 3));
    QVERIFY(!parts().reminder());
    QCOMPARE(requestsTo("POST", kAutoQueuePath), 2);
}

void ShellScriptedTest::callsArrivingDuringALiveCallStartNothing()
{
    // A USB phone on a stand-in adb, which logs what the phone is asked to do.
    testing::StandInPhone phone;
    const auto phoneAsked = [&phone](const QString &what) {
        return !phone.commands(what).isEmpty();
    };
    script(dueList({}), companion(R"({"connected":true})"));
    _server.route("POST", kInitiatePath,
        ScriptedResponse::json(200, R"({"status":"success","data":{"call_attempt_id":77}})"));
    QVERIFY(openAndRefresh());
    ShellProbe probe = parts();

    // A call is live in the workspace.
    CallOwner::instance()->startCall(
        CallRequest::relay(LeadModel(
            31, QStringLiteral("Maya"), QStringLiteral("+14155550123"), QStringLiteral("new"), 80)),
        _shell->navigator());
    QVERIFY(waitFor([&] { return openCallDialog(_shell.get()) != nullptr; }));
    QPointer<ActiveCallDialog> live = openCallDialog(_shell.get());
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
    const auto liveOnTop = [&] {
        const QObjectList order = _shell->children();
        for (QDialog *other : probe.shown<QDialog>())
            if (other != live && order.indexOf(other) > order.indexOf(live))
                return false;
        return true;
    };

    // A call rings meanwhile: "ANSWER" answers nothing on the phone and brings the live call back;
    // the ringing call's dialog stays, so the agent can still decline or reply.
    LocalHardwareService::instance().triggerIncomingCall({ "Leo", "+441632960961", "", "SIM 2" });
    QVERIFY(waitFor([&] { return probe.incomingCalls().size() == 1; }));
    QPointer<IncomingCallDialog> ringing = probe.incomingCalls().first();
    QVERIFY(!liveOnTop());
    click(findByName<QPushButton>(ringing, "answerButton"));
    QVERIFY(waitFor(liveOnTop));
    QVERIFY(ringing && ringing->isVisible());
    QVERIFY(waitFor([&] { return findByName<QPushButton>(ringing, "answerButton")->isEnabled(); }));
    QVERIFY(!phoneAsked(QStringLiteral("accept-ringing-call")));
    QVERIFY(waitFor([&] {
        return Toast::find(_shell.get())
            && Toast::find(_shell.get())->text()
            == QStringLiteral("A call is already live. Finish it before starting another.");
    }));
    QCOMPARE(liveCall()->callAttemptId(), 77);
    QVERIFY(!saveScreenshot(_shell.get(), "shell_answer_during_call").isEmpty());
    click(findByName<QPushButton>(ringing, "declineButton"));
    QVERIFY(waitFor([&] { return !ringing || !ringing->isVisible(); }));

    // A callback falls due meanwhile: its "Call Now" registers nothing and brings the live call
    // back too.
    script(dueList({ dueCall(7, morning().addSecs(60)) }), companion(R"({"connected":true})"));
    QSignalSpy refreshes(_shell.get(), &DesktopShell::hardwareChecked);
    QVERIFY(probe.waitForRefreshes(refreshes, 1));
    QVERIFY(waitFor([&] { return probe.reminder() != nullptr; }));
    QVERIFY(!liveOnTop());
    click(probe.reminder()->callNowButton());
    QVERIFY(waitFor(liveOnTop));
    QVERIFY(_server.waitUntilQuiet());
    QCOMPARE(requestsTo("POST", kInitiatePath), 1);
    QVERIFY(!phoneAsked(QStringLiteral("android.intent.action.CALL")));
    QVERIFY(live && live->isVisible());
    QCOMPARE(probe.shown<ActiveCallDialog>().size(), 1);
    live->done(QDialog::Rejected);
    QVERIFY(waitFor([] { return !CallOwner::instance()->isBusy(); }));
}

void ShellScriptedTest::shellDetectionJoinsTheSharedRun()
{
    // The phone behind a stand-in adb; the self-test's own look at the phone answered from a can,
    // so every `adb devices -l` the tool log shows is a link detection.
    testing::StandInPhone phone;
    DiagnosticsService::instance().setProbes(std::make_shared<testing::CannedProbes>());
    const auto cleanup = qScopeGuard([] { DiagnosticsService::instance().setProbes({}); });
    script(dueList({}), companion(R"({"connected":true})"));
    QVERIFY(openAndRefresh());
    HardwareRuns &runs = HardwareRuns::instance();
    QVERIFY(waitFor([&] { return !runs.isScanning() && !runs.isSelfTesting(); }, 10000));
    QVERIFY(_server.waitUntilQuiet());
    phone.tools().clearCalls();
    const int scans = runs.scansStarted();

    // One period later the shell, the dashboard and the console all look at the links: one
    // detection serves them all. (The notification feed the shell reloads looks at the linked
    // phone once more, for the phone's own entry in the feed.)
    QSignalSpy refreshes(_shell.get(), &DesktopShell::hardwareChecked);
    QVERIFY(parts().waitForRefreshes(refreshes, 1));
    QVERIFY(waitFor([&] { return !runs.isScanning() && !runs.isSelfTesting(); }, 10000));
    QCOMPARE(runs.scansStarted(), scans + 1);
    int detections = 0;
    for (const testing::StandInCall &call : phone.tools().calls(QStringLiteral("adb")))
        detections += call.argumentTexts() == QStringList { "devices", "-l" };
    QCOMPARE(detections, 2);
    QVERIFY(_shell->handsFreeLinked());
}

void ShellScriptedTest::refreshesDoNotWaitForEachOther()
{
    // The server takes 2.5 s (within the 4-s limit) for the device status; the clock moves on by
    // two refresh periods meanwhile, so three runs start before the first answer comes.
    _server.route("GET", kDevicesPath,
        ScriptedResponse::json(200, companion(R"({"connected":true})")).withDelay(2500));
    _shell = openShell();
    QSignalSpy refreshes(_shell.get(), &DesktopShell::hardwareChecked);
    // The dashboard and the power dialer each ask for the device status when they open, and the
    // dialer again when the clock passes its 12-s period; the dashboard's later asks wait for its
    // self-test. Six requests mean at least three of the shell's runs are waiting.
    QVERIFY(waitFor([&] { return requestsTo("GET", kDevicesPath) >= 3; }, 2000));
    Clock::advance(15000);
    Clock::advance(15000);
    QVERIFY2(waitFor([&] { return requestsTo("GET", kDevicesPath) >= 6; }, 2000),
        qPrintable(QString::number(requestsTo("GET", kDevicesPath))));
    QVERIFY(refreshes.isEmpty());
    QVERIFY(!_shell->mobileAppOnline());
    // Each run still ends and brings its answer.
    // Generous: on a loaded two-core machine each run also waits its turn for the other routes.
    QVERIFY(waitFor([&] { return refreshes.count() >= 3; }, 30000));
    QVERIFY(_shell->mobileAppOnline());
}

void ShellScriptedTest::closingTheShellClosesItsDialogs()
{
    script(dueList({ dueCall(7, morning()) }), companion(R"({"connected":true})"));
    QVERIFY(openAndRefresh());
    ShellProbe probe { _shell.get() };
    QPointer<DueCallbackReminderDialog> reminder = parts().reminder();
    QVERIFY(reminder);
    LocalHardwareService::instance().triggerIncomingCall({ "Leo", "+441632960961", "", "SIM 2" });
    QVERIFY(waitFor([&] { return parts().incomingCalls().size() == 1; }));
    QPointer<IncomingCallDialog> incoming = parts().incomingCalls().at(0);
    click(probe.signOutButton());
    QPointer<SignOutDialog> signOut = parts().signOutDialog();
    QVERIFY(signOut);

    _shell.reset();
    QVERIFY(waitFor([&] { return !reminder && !incoming && !signOut; }));
    // Closing the workspace window is not a sign-out, and a closed reminder starts nothing.
    QVERIFY(ApiService::instance()->isAuthenticated());
    QVERIFY(_server.waitUntilQuiet());
    QCOMPARE(requestsTo("POST", "/api/v1/scheduler/7/reschedule"), 0);
    QCOMPARE(requestsTo("POST", kInitiatePath), 0);
    QCOMPARE(requestsTo("POST", "/api/v1/auth/logout"), 0);
}

QTEST_MAIN(ShellScriptedTest)
#include "shell_scripted_test.moc"
