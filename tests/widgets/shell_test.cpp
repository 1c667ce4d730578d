// The workspace shell against the real crm-server with its demo data: sidebar, navigation,
// badges, the companion link the server reports, incoming calls and sign-out.

#include "core/bridge/local_hardware_service.h"
#include "crm_server_process.h"
#include "main/tavro_desktop_crm_app.h"
#include "shell_probe.h"
#include "views/calls/incoming_call_dialog.h"
#include "views/shell/due_callback_reminder_dialog.h"
#include "views/shell/sign_out_dialog.h"
#include "views/sign_in/login_view.h"
#include "widgets/elided_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

using namespace tavro;
using namespace tavro::test;

namespace {

const QString kAgent = QStringLiteral("agent@tavro.test");
const QString kClosedPort = QStringLiteral("http://127.0.0.1:9");

QRgb pixelAt(const QImage &image, const QPoint &point)
{
    return image.pixel(point) | 0xFF000000u;
}

} // namespace

// Every test builds its own shell. Each test's init signs in afresh and fixes the program clock,
// and each test's cleanup destroys the shell and clears the clock. The crm-server started in
// initTestCase serves every test.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sidebarShowsBrandEntriesAndAgent();
    void entrySelectsItsPageAndPagesStayTheSame_data();
    void entrySelectsItsPageAndPagesStayTheSame();
    void everyPageFitsTheHostWindow();
    void linkCardShowsTheCompanionTheServerReports();
    void notificationsBadgeFollowsTheFeed();
    void twoIncomingEventsOpenTwoDialogs();
    void signOutCancelKeepsTheSession();
    void signOutWithServerDownReturnsToSignIn();
    void serverDownKeepsTheLastKnownState();

private:
    // Holds the process's app data during the run; signOutWithServerDownReturnsToSignIn writes a
    // saved session file beneath it.
    QTemporaryDir _appData;
    // Started once in initTestCase and shared by all tests, so its demo data carries over from one
    // test to the next.
    CrmServerProcess _server;
    // Emptied in cleanup, so no shell from one test is still alive when the next test signs in.
    std::unique_ptr<DesktopShell> _shell;
};

// The order matters: the process is prepared first, and the server's base URL is only known once
// the server has started, so the environment variable is set last. On failure, the server's own
// output is printed.
void ShellTest::initTestCase()
{
    QVERIFY(prepareWidgetTestProcess(_appData));
    QVERIFY2(_server.start(), _server.output().constData());
    qputenv("TAVRO_API_BASE_URL", _server.baseUrl().toUtf8());
}

void ShellTest::init()
{
    // A fresh sign-in per test restores a session that an earlier test may have reset, for example
    // the sign-out test that resets the ApiService.
    QVERIFY(signInFresh(_server.baseUrl(), kAgent, CrmServerProcess::demoPassword()));
    // The shell's refreshes follow the program clock; the tests move it.
    Clock::setFixed(QDateTime::currentDateTime());
}

void ShellTest::cleanup()
{
    // The shell goes first, then the clock is handed an empty QDateTime. This leaves no shell
    // refresh running against a fixed time into the next test.
    _shell.reset();
    Clock::setFixed({});
}

void ShellTest::sidebarShowsBrandEntriesAndAgent()
{
    _shell = openShell();
    ShellProbe probe { _shell.get() };
    ShellSidebar *sidebar = probe.sidebar();
    // The sidebar is exactly 255 pixels wide; everyPageFitsTheHostWindow subtracts the same 255
    // from the host width.
    QCOMPARE(sidebar->width(), 255);

    QStringList labels;
    for (ShellNavEntry *entry : sidebar->entries())
        labels << entry->label();
    const QStringList expected = { "Dashboard", "My Devices & Links", "📞 Phone Calls & Console",
        "Messages (SMS)", "Contacts & Leads", "Call History", "Notifications", "Power Dialer Queue",
        "Call Scheduler", "Direct Dialpad" };
    QCOMPARE(labels, expected);
    // Top to bottom in that order.
    for (int i = 1; i < expected.size(); ++i)
        QVERIFY(rectIn(probe.entry(i), _shell.get()).top()
            > rectIn(probe.entry(i - 1), _shell.get()).bottom());

    // Screen 0 is the Dashboard, the first entry in the list above.
    QCOMPARE(_shell->selectedScreen(), 0);
    QVERIFY(probe.entry(0)->isSelected());
    QCOMPARE(findByName<QLabel>(sidebar, "brandName")->text(), QStringLiteral("TAVRO CRM"));
    QCOMPARE(findByName<QLabel>(sidebar, "brandTagline")->text(),
        QStringLiteral("Desktop Dialer & Phone Sync"));
    QCOMPARE(
        findByName<ElidedLabel>(sidebar, "agentName")->fullText(), QStringLiteral("Amira Khan"));
    QCOMPARE(
        findByName<QLabel>(sidebar, "agentLiveLine")->text(), QStringLiteral("● Live Cloud CRM"));
    QCOMPARE(probe.signOutButton()->toolTip(), QStringLiteral("Sign Out"));

    // The colours as painted: navy column, darker footer, blue selected entry.
    settle();
    const QImage image = _shell->grab().toImage();
    const QRect first = rectIn(probe.entry(0), _shell.get());
    const QRect footer = rectIn(findByName(sidebar, "agentFooter"), _shell.get());
    // x 4 samples the navy column beside the first entry. left + 8 samples inside that entry,
    // which as the selected entry is painted primary, while the unselected second entry shows the
    // column colour.
    QCOMPARE(pixelAt(image, QPoint(4, first.center().y())), theme::slate900);
    QCOMPARE(pixelAt(image, QPoint(first.left() + 8, first.center().y())), theme::primary);
    const QRect second = rectIn(probe.entry(1), _shell.get());
    QCOMPARE(pixelAt(image, QPoint(second.left() + 8, second.center().y())), theme::slate900);
    // The sample sits three pixels above the footer's bottom edge, inside the darker footer band.
    QCOMPARE(pixelAt(image, QPoint(4, footer.bottom() - 3)), theme::sidebarFooter);
    // On failure, the message lists every clipped text found in the sidebar.
    QVERIFY2(clippedTexts(sidebar).isEmpty(), qPrintable(clippedTexts(sidebar).join('\n')));

    // Without a name the footer says whose workstation it is in general terms.
    ApiService::instance()->currentUser = QJsonObject { { "email", kAgent } };
    // The footer is checked only after a screen switch, and at that point it shows the general
    // name, because the user has an e-mail but no name.
    _shell->selectScreen(1);
    QCOMPARE(
        findByName<ElidedLabel>(sidebar, "agentName")->fullText(), QStringLiteral("Staff Account"));
}

void ShellTest::entrySelectsItsPageAndPagesStayTheSame_data()
{
    // Each row pairs a sidebar index with the class and object name of the page it must show.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("pageClass");
    QTest::addColumn<QString>("pageName");
    const char *classes[] = { "tavro::DashboardView", "tavro::DevicesView", "tavro::CarAndroidView",
        "tavro::MessagesView", "tavro::LeadsView", "tavro::HistoryView",
        "tavro::NotificationCenterView", "tavro::QueueView", "tavro::SchedulerView",
        "tavro::DialpadView" };
    const char *names[] = { "dashboardView", "devicesView", "carAndroidView", "messagesView",
        "leadsView", "historyView", "notificationCenterView", "queueView", "schedulerView",
        "dialpadView" };
    // Ten rows, one per sidebar entry, in the sidebar's order.
    for (int i = 0; i < 10; ++i)
        QTest::addRow("%d %s", i, classes[i])
            << i << QString::fromLatin1(classes[i]) << QString::fromLatin1(names[i]);
}

void ShellTest::entrySelectsItsPageAndPagesStayTheSame()
{
    QFETCH(int, index);
    QFETCH(QString, pageClass);
    QFETCH(QString, pageName);
    _shell = openShell();
    ShellProbe probe { _shell.get() };
    QList<QWidget *> pages;
    // All pages are recorded before any click, so the later checks compare object identity and not
    // just class.
    for (int i = 0; i < DesktopShell::ScreenCount; ++i)
        pages << _shell->page(i);

    click(probe.entry(index));
    QCOMPARE(_shell->selectedScreen(), index);
    auto *stack = findByName<QStackedWidget>(_shell.get(), "shellPages");
    QCOMPARE(QString::fromLatin1(stack->currentWidget()->metaObject()->className()), pageClass);
    QVERIFY(isShown(stack->currentWidget()));
    for (int i = 0; i < DesktopShell::ScreenCount; ++i)
        QCOMPARE(probe.entry(i)->isSelected(), i == index);
    // The right page is the one on show, whatever it contains; every other page is hidden.
    QCOMPARE(stack->currentWidget()->objectName(), pageName);
    for (int i = 0; i < DesktopShell::ScreenCount; ++i)
        QCOMPARE(isShown(_shell->page(i)), i == index);

    // Moving away and back finds the very same page objects.
    click(probe.entry((index + 1) % 10));
    click(probe.entry(index));
    for (int i = 0; i < DesktopShell::ScreenCount; ++i)
        QCOMPARE(_shell->page(i), pages.at(i));
    QCOMPARE(stack->currentWidget(), pages.at(index));
}

void ShellTest::everyPageFitsTheHostWindow()
{
    // The host opens a 1280 x 720 window; no page may force the workspace wider or taller than
    // that, or its right edge (refresh buttons, call buttons) is cut off on a laptop screen.
    _shell = openShell();
    const QSize host(1280, 720);
    QStringList tooBig;
    for (int i = 0; i < DesktopShell::ScreenCount; ++i) {
        // The larger of the size hint and the explicit minimum, taken in each dimension, is the
        // smallest size a layout will give the page.
        const QSize least
            = _shell->page(i)->minimumSizeHint().expandedTo(_shell->page(i)->minimumSize());
        // Pages share the window with the 255-pixel sidebar, so a page may be at most 1280 − 255 =
        // 1025 wide and 720 tall.
        if (least.width() > host.width() - 255 || least.height() > host.height())
            tooBig << QStringLiteral("%1: %2 x %3")
                          .arg(_shell->page(i)->objectName())
                          .arg(least.width())
                          .arg(least.height());
    }
    QVERIFY2(tooBig.isEmpty(), qPrintable(tooBig.join(QStringLiteral(", "))));
    // The whole shell, sidebar included, is measured against the full 1280 × 720.
    const QSize shellLeast = _shell->minimumSizeHint().expandedTo(_shell->minimumSize());
    QVERIFY2(shellLeast.width() <= host.width() && shellLeast.height() <= host.height(),
        qPrintable(QStringLiteral("%1 x %2").arg(shellLeast.width()).arg(shellLeast.height())));
}

void ShellTest::linkCardShowsTheCompanionTheServerReports()
{
    // The server is asked directly, before any shell exists, so the expected device id comes from
    // the server and not from the shell.
    const std::optional<QJsonObject> status
        = QCoro::waitFor(ApiService::instance()->checkDevicesStatus());
    QVERIFY(status);
    const QString deviceId = status->value("data")
                                 .toObject()
                                 .value("mobile_companion")
                                 .toObject()
                                 .value("device_id")
                                 .toString();
    QVERIFY(!deviceId.isEmpty());

    _shell = openShell();
    ShellProbe probe { _shell.get() };
    // This waits up to 10 seconds for the shell's first device status to report the companion
    // online.
    QVERIFY(waitFor([&] { return _shell->mobileAppOnline(); }, 10000));
    // Demo data has callbacks due now; the reminder would cover the card in the picture.
    if (DueCallbackReminderDialog *reminder = ShellProbe { _shell.get() }.reminder()) {
        click(reminder->laterButton());
        QVERIFY(waitFor([&] { return !ShellProbe { _shell.get() }.reminder(); }));
    }
    // The shell must report the very id the server gave, not merely some id.
    QCOMPARE(_shell->companionDeviceId(), std::optional<QString>(deviceId));
    QVERIFY(_shell->handsFreeLinked()); // the bridge's test-mode phone
    QCOMPARE(probe.linkCard()->headline(), QStringLiteral("Mobile App Online"));
    QCOMPARE(probe.linkCard()->detail(),
        QStringLiteral("● %1 Ready\nRemote Dial, SMS & WA live.").arg(deviceId));
    // Green marks the online state; serverDownKeepsTheLastKnownState expects red500 once the
    // server stops answering.
    QCOMPARE(probe.linkCard()->content().colour, theme::color(theme::green500));
    QCOMPARE(probe.linkCard()->content().icon, Icon::Smartphone);
    QVERIFY2(clippedTexts(probe.sidebar()).isEmpty(),
        qPrintable(clippedTexts(probe.sidebar()).join('\n')));
    // An empty path would mean the screenshot was not saved.
    QVERIFY(!saveScreenshot(_shell.get(), "shell_link_online").isEmpty());

    // Clicking the card opens screen 2, the phone calls and console page, and selects its entry.
    QTest::mouseClick(probe.linkCard(), Qt::LeftButton);
    QCOMPARE(_shell->selectedScreen(), 2);
    QVERIFY(probe.entry(2)->isSelected());
}

void ShellTest::notificationsBadgeFollowsTheFeed()
{
    _shell = openShell();
    ShellProbe probe { _shell.get() };
    NotificationService *feed = NotificationService::instance();
    // Demo data has due callbacks and the bridge reports its test phone: unread entries exist.
    QVERIFY(waitFor([&] { return feed->unreadCount() > 0; }, 10000));
    // The badge only has to catch up with the feed. Comparing it before this point could fail on
    // timing alone.
    QVERIFY(waitFor([&] { return _shell->notificationsBadge() == feed->unreadCount(); }));
    // Entry 6 is Notifications.
    Pill *pill = probe.entry(6)->badgePill();
    QVERIFY(isShown(pill));
    QCOMPARE(pill->text(), QString::number(feed->unreadCount()));
    QCOMPARE(pill->look(), Pill::Look::Filled);
    QCOMPARE(pill->colour(), theme::color(theme::sky600));
    // Nothing raises the unread count of conversations: no badge on the messages entry.
    QCOMPARE(_shell->messagesBadge(), 0);
    // Entry 3 is Messages (SMS).
    QVERIFY(!isShown(probe.entry(3)->badgePill()));

    const int before = feed->unreadCount();
    // The check below expects the badge to drop by exactly one, so this id must name an unread
    // entry of the feed.
    feed->dismissNotification(QStringLiteral("hw_bt"));
    QVERIFY(waitFor([&] { return _shell->notificationsBadge() == before - 1; }));
    QCOMPARE(pill->text(), QString::number(before - 1));

    // On the selected entry the badge is a light wash of white.
    click(probe.entry(6));
    // Once entry 6 is selected, the same pill object changes look and colour.
    QCOMPARE(pill->look(), Pill::Look::Tinted);
    QCOMPARE(pill->colour(), theme::color(theme::white));

    // Clearing the feed must both zero the badge and hide the pill.
    feed->clearAll();
    QVERIFY(waitFor([&] { return _shell->notificationsBadge() == 0; }));
    QVERIFY(!isShown(pill));
}

void ShellTest::twoIncomingEventsOpenTwoDialogs()
{
    _shell = openShell();
    ShellProbe probe { _shell.get() };
    // The two events are field-for-field identical; the shell must still treat them as two calls.
    const IncomingCallEvent first { "Maya Patel", "+14155550123", "Acme • Score 80", "SIM 1" };
    const IncomingCallEvent second { "Maya Patel", "+14155550123", "Acme • Score 80", "SIM 1" };
    LocalHardwareService &bridge = LocalHardwareService::instance();
    // This is checked first, so that the two triggers below have a shell listening for them.
    QVERIFY(bridge.hasIncomingCallListener());
    bridge.triggerIncomingCall(first);
    bridge.triggerIncomingCall(second);
    // The same caller twice is still two calls.
    QVERIFY(waitFor([&] { return probe.incomingCalls().size() == 2; }));
    const QList<IncomingCallDialog *> dialogs = probe.incomingCalls();
    for (IncomingCallDialog *dialog : dialogs)
        QCOMPARE(findByName<QLabel>(dialog, "incomingCallerName")->text(), first.callerName);
    QVERIFY(isShown(dialogs.at(0)) && isShown(dialogs.at(1)));
    // The later one lies above the earlier one.
    const QObjectList order = _shell->children();
    QVERIFY(order.indexOf(dialogs.at(1)) > order.indexOf(dialogs.at(0)));
    // The shell's top-left corner is covered by the later dialog, which proves it is drawn on top
    // of the earlier one.
    QVERIFY(dialogs.at(1)->isAncestorOf(_shell->childAt(QPoint(4, 4))));
    saveScreenshot(_shell.get(), "shell_incoming_calls");

    // A click beside the card does not dismiss an incoming call.
    probe.clickOutsideDialogs();
    // The short wait gives any deferred close time to happen before the count is taken.
    QTest::qWait(50);
    QCOMPARE(probe.incomingCalls().size(), 2);

    // A QPointer turns null if its dialog is deleted. Comparing it below therefore also proves the
    // earlier dialog survived the decline.
    QPointer<IncomingCallDialog> earlier = dialogs.at(0);
    click(findByName<QPushButton>(dialogs.at(1), "declineButton"));
    QVERIFY(waitFor([&] { return probe.incomingCalls().size() == 1; }));
    QCOMPARE(probe.incomingCalls().at(0), earlier.data());
}

void ShellTest::signOutCancelKeepsTheSession()
{
    _shell = openShell();
    ShellProbe probe { _shell.get() };
    click(probe.signOutButton());
    SignOutDialog *dialog = probe.signOutDialog();
    QVERIFY(dialog && isShown(dialog));
    QCOMPARE(findByName<QLabel>(dialog, "signOutTitle")->text(),
        QStringLiteral("Sign Out of Desktop CRM"));
    QCOMPARE(findByName<QLabel>(dialog, "signOutText")->text(),
        QStringLiteral("Are you sure you want to end your workstation session?"));
    QCOMPARE(shownText(dialog->cancelButton()), QStringLiteral("Cancel"));
    QCOMPARE(shownText(dialog->confirmButton()), QStringLiteral("Sign Out"));
    // The confirm button's "role" property must read "danger".
    QCOMPARE(dialog->confirmButton()->property("role").toString(), QStringLiteral("danger"));
    saveScreenshot(_shell.get(), "shell_sign_out_confirm");

    // The spy exists before Cancel is clicked, so any sign-out emitted afterwards is caught.
    QSignalSpy signedOut(_shell.get(), &DesktopShell::signedOut);
    click(dialog->cancelButton());
    QVERIFY(waitFor([&] { return !probe.signOutDialog(); }));
    // A sign-out, had one started, ends within the sign-out call's limit.
    QVERIFY(!signedOut.wait(3500));
    QVERIFY(ApiService::instance()->isAuthenticated());
    QVERIFY(isShown(_shell.get()));
}

void ShellTest::signOutWithServerDownReturnsToSignIn()
{
    // A session saved earlier; the server is gone by the time the agent signs out.
    ApiService::instance()->resetForTests();
    // The app built below starts from this saved session instead of the sign-in done in init.
    const QString dir = _appData.path() + QStringLiteral("/TAVRO_Nuvaline");
    QVERIFY(QDir().mkpath(dir));
    QFile file(dir + QStringLiteral("/session.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"token":"saved-token","user":{"name":"Amira Khan"}})");
    file.close();
    // The API is pointed at the closed port before the app exists, so the app never reaches the
    // server.
    ApiService::instance()->baseUrl = kClosedPort;

    // The app is built only after the session file and the base URL are in place.
    TavroDesktopCrmApp app;
    QVERIFY(showActive(&app, QSize(1280, 800)));
    DesktopShell *shell = nullptr;
    // The lambda assigns shell as it searches, so the pointer is ready once the wait succeeds.
    QVERIFY(waitFor(
        [&] { return (shell = app.findChild<DesktopShell *>()) && isShown(shell); }, 10000));
    // The feed still lists the linked test phone while the server is down.
    QVERIFY(waitFor([] { return !NotificationService::instance()->notifications().isEmpty(); }));

    ShellProbe probe { shell };
    click(probe.signOutButton());
    QVERIFY(probe.signOutDialog());
    // The spy is attached before confirming, so the emission that empties the feed cannot be
    // missed.
    QSignalSpy feedCleared(
        NotificationService::instance(), &NotificationService::notificationsStream);
    click(probe.signOutDialog()->confirmButton());
    // Sign-out must reach the login view within 10 seconds, even with the server unreachable.
    QVERIFY(waitFor([&] { return isShown(app.findChild<LoginView *>()); }, 10000));
    QVERIFY(!app.findChild<DesktopShell *>() || !isShown(app.findChild<DesktopShell *>()));
    // The saved session file is deleted locally, whatever the server answers.
    QVERIFY(!QFile::exists(file.fileName()));
    QVERIFY(!ApiService::instance()->isAuthenticated());
    QVERIFY(!ApiService::instance()->currentUser);
    QVERIFY(MessagingService::instance()->threads().isEmpty());
    QVERIFY(NotificationService::instance()->notifications().isEmpty());
    // Listeners hear of the emptied feed too.
    QVERIFY(waitFor([&] {
        // Only the last emission counts, and its first argument must be an empty notification
        // list.
        return !feedCleared.isEmpty()
            && feedCleared.last().at(0).value<QList<PhoneNotificationModel>>().isEmpty();
    }));
    // In the end the shell is destroyed, not merely hidden.
    QVERIFY(waitFor([&] { return !app.findChild<DesktopShell *>(); }));
}

void ShellTest::serverDownKeepsTheLastKnownState()
{
    _shell = openShell();
    ShellProbe probe { _shell.get() };
    // Every emission marks one hardware refresh, and the spy is handed to waitForRefreshes below.
    QSignalSpy refreshes(_shell.get(), &DesktopShell::hardwareChecked);
    QVERIFY(waitFor([&] { return _shell->mobileAppOnline(); }, 10000));
    // The online detail is kept so it can be compared once the server answers again.
    const QString detail = probe.linkCard()->detail();

    ApiService::instance()->baseUrl = kClosedPort;
    // Two refreshes against the closed port are awaited before the card is inspected.
    QVERIFY(probe.waitForRefreshes(refreshes, 2));
    // What the server said last is kept, but the card does not claim a live companion while the
    // server, which reports it, does not answer.
    QVERIFY(_shell->mobileAppOnline());
    QCOMPARE(probe.linkCard()->headline(), QStringLiteral("Cannot Reach CRM Server"));
    QCOMPARE(probe.linkCard()->content().colour, theme::color(theme::red500));
    QCOMPARE(findByName<QLabel>(_shell.get(), "agentLiveLine")->text(),
        QStringLiteral("● Server unreachable"));
    // Losing the server does not end the session.
    QVERIFY(ApiService::instance()->isAuthenticated());

    // Still answering the agent.
    click(probe.entry(5));
    // Entry 5 is Call History; navigation still works during the outage.
    QCOMPARE(_shell->selectedScreen(), 5);
    click(probe.signOutButton());
    QVERIFY(probe.signOutDialog() && isShown(probe.signOutDialog()));
    click(probe.signOutDialog()->cancelButton());
    // The real server is restored, and one further refresh is awaited before the card is checked.
    ApiService::instance()->baseUrl = _server.baseUrl();
    QVERIFY(probe.waitForRefreshes(refreshes, 1));
    QVERIFY(waitFor(
        [&] { return probe.linkCard()->headline() == QStringLiteral("Mobile App Online"); }));
    // After recovery, the card shows the same detail it showed before the outage.
    QCOMPARE(probe.linkCard()->detail(), detail);
    QCOMPARE(findByName<QLabel>(_shell.get(), "agentLiveLine")->text(),
        QStringLiteral("● Live Cloud CRM"));
}

// QTEST_MAIN creates the application object and runs every private slot in the order they are
// declared.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"
