// The hands-free console against crm-server, scripted answers and the real bridge with stand-in
// tools: route choice, width rules, calls, the one-tap tests and the self-test card.

#include "../unit/diagnostics_canned_probes.h"
#include "call_probe.h"
#include "core/base/clock.h"
#include "crm_server_process.h"
#include "device_pages_probe.h"
#include "scripted_http_server.h"
#include "views/calls/active_call_dialog.h"
#include "views/dashboard/dashboard_view.h"
#include "views/devices/car_android_view.h"
#include "views/devices/console_dialpad.h"
#include "views/devices/console_route_tiles.h"
#include "views/devices/console_test_strip.h"
#include "views/devices/devices_view.h"
#include "views/devices/self_test_card.h"
#include "views/devices/test_dial_result_dialog.h"
#include "views/navigation/navigator.h"
#include "widgets/busy_button.h"
#include "widgets/elided_label.h"
#include "widgets/overlay_dialog.h"
#include "widgets/pill.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

// Gives the named label's text, or a "<missing name>" placeholder when no such label exists, so a
// missing widget fails the comparison with a readable value rather than dereferencing null.
QString labelText(const QWidget *root, const QString &name)
{
    auto *label = findByName<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Builds a report holding all the passes first, then the warnings, then the failures. Warnings are
// built like passes but with the second flag set, failures with both flags clear. For example,
// reportOf(7, 0, 3) gives ten results, which the score test below expects to score exactly 70.
DiagnosticsReport reportOf(int passed, int warnings, int failed)
{
    QList<DiagnosticCheckResult> results;
    for (int i = 0; i < passed; ++i)
        results << DiagnosticCheckResult(
            QStringLiteral("Pass %1").arg(i), "System", true, false, "ok", "detail", 3);
    for (int i = 0; i < warnings; ++i)
        results << DiagnosticCheckResult(
            QStringLiteral("Warn %1").arg(i), "Bluetooth", true, true, "degraded", "detail", 4);
    for (int i = 0; i < failed; ++i)
        results << DiagnosticCheckResult(
            QStringLiteral("Fail %1").arg(i), "USB Cable", false, false, "broken", "detail", 5);
    return DiagnosticsReport(results);
}

} // namespace

// Runs the console page against a real crm-server for sign-in, leads and calls. Cases that must
// inspect or shape the server's answers sign in again against the scripted server instead.
class ConsoleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void routeFollowsTheLinks_data();
    void routeFollowsTheLinks();
    void handPickedRouteIsReplacedAtTheNextCheck();
    void layoutFollowsTheWidth();
    void emptyTestNumberDialsTheSampleNumber();
    void incomingCallTestIsBusyFor600Ms();
    void scoreSeventyIsGreenSixtyNineAmber_data();
    void scoreSeventyIsGreenSixtyNineAmber();
    void diagnosticsToastFollowsTheScore_data();
    void diagnosticsToastFollowsTheScore();
    void dialpadCallRegistersAndOpensTheCall();
    void speedDialCallsTheLead();
    void pagesShareDetectionAndSelfTest();
    void howItWorksExplainsAndCloses();

private:
    // Shows a console page at the given size and waits until its first hardware check and lead
    // load are both done. It returns null when they are not done within 20 s, so every caller
    // checks the result with QVERIFY.
    std::unique_ptr<CarAndroidView> open(const QSize &size = QSize(1280, 900));

    // Temporary application-data directory the process is prepared with, kept for the whole run.
    QTemporaryDir _appData;
    // Real crm-server, started once in initTestCase and shared by every case.
    CrmServerProcess _crm;
    // Scripted server whose routes and recorded requests are cleared before each case.
    ScriptedHttpServer _server;
};

// The crm-server is started once; if it fails to start, its captured output becomes the failure
// message.
void ConsoleTest::initTestCase()
{
    QVERIFY(prepareDevicePagesProcess(_appData));
    QVERIFY2(_crm.start(), _crm.output().constData());
    QVERIFY(_server.listen());
}

// Every case starts signed in afresh to crm-server with the demo account, even those that later
// sign in to the scripted server.
void ConsoleTest::init()
{
    _server.reset();
    QVERIFY(signInFresh(
        _crm.baseUrl(), QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword()));
}

// The hardware scan and self-test live in the shared HardwareRuns singleton and can outlast a
// page, so cleanup waits up to 20 s for both to end before the next case starts. It then unpins
// the program clock and clears any canned diagnostics probes a case installed.
void ConsoleTest::cleanup()
{
    waitFor(
        [] {
            return !HardwareRuns::instance().isScanning()
                && !HardwareRuns::instance().isSelfTesting();
        },
        20000);
    Clock::setFixed({});
    DiagnosticsService::instance().setProbes({});
}

std::unique_ptr<CarAndroidView> ConsoleTest::open(const QSize &size)
{
    auto view = std::make_unique<CarAndroidView>();
    QSignalSpy checked(view.get(), &CarAndroidView::hardwareChecked);
    showActive(view.get(), size);
    // Nothing is pending, so the layout only needs to settle before the page is returned.
    if (!view->isCheckingHardware() && !view->isLoadingLeads()) {
        settle();
        return view;
    }
    // A page still checking after 20 s is reported as null and not returned half-loaded.
    if (!waitFor([&] { return !view->isCheckingHardware() && !view->isLoadingLeads(); }, 20000))
        return nullptr;
    settle();
    return view;
}

void ConsoleTest::routeFollowsTheLinks_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<int>("route");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QRgb>("pillColour");
    QTest::addColumn<QString>("bluetoothLine");
    QTest::addColumn<QString>("bluetoothBadge");
    QTest::addColumn<QString>("bluetoothReady");
    QTest::addColumn<QString>("usbLine");
    QTest::newRow("usb and bluetooth") << "usb+bt" << int(DeviceLinkMode::bluetooth)
                                       << "BT HFP Active" << theme::green500 << "Galaxy S23"
                                       << "72%"
                                       << "READY"
                                       << "Pixel_8";
    QTest::newRow("usb only") << "usb" << int(DeviceLinkMode::usb) << "USB Cable Active"
                              << theme::green500 << "No Bluetooth Phone"
                              << "--"
                              << "STANDBY"
                              << "Pixel_8";
    QTest::newRow("bluetooth paired, disconnected")
        << "bt-paired" << int(DeviceLinkMode::companion) << "Cloud Mode" << theme::green500
        << "Galaxy S23"
        << "--"
        << "STANDBY"
        << "No Data Cable Detected";
    QTest::newRow("nothing linked") << "none" << int(DeviceLinkMode::companion) << "Cloud Mode"
                                    << theme::green500 << "No Bluetooth Phone"
                                    << "--"
                                    << "STANDBY"
                                    << "No Data Cable Detected";
}

void ConsoleTest::routeFollowsTheLinks()
{
    QFETCH(QString, rig);
    QFETCH(int, route);
    QFETCH(QString, pill);
    QFETCH(QRgb, pillColour);
    QFETCH(QString, bluetoothLine);
    QFETCH(QString, bluetoothBadge);
    QFETCH(QString, bluetoothReady);
    QFETCH(QString, usbLine);
    PhoneRig phones;
    // The prefix test matches both "usb" and "usb+bt", so both rows get the USB phone.
    if (rig.startsWith("usb"))
        phones.usbPhone("Pixel_8", "77", "Jio 4G");
    // The "usb+bt" rig passes true here and the "bt-paired" rig passes false, the row the data
    // names as paired but disconnected.
    if (rig == "usb+bt")
        phones.bluetoothPhone("Galaxy S23", true);
    if (rig == "bt-paired")
        phones.bluetoothPhone("Galaxy S23", false);
    auto view = open();
    QVERIFY(view);
    QCOMPARE(int(view->linkMode()), route);
    QCOMPARE(findByName<Pill>(view.get(), "consoleLinkPill")->text(), pill);
    QCOMPARE(findByName<Pill>(view.get(), "consoleLinkPill")->colour(), theme::color(pillColour));
    auto *tiles = findByName<ConsoleRouteTiles>(view.get(), "consoleRouteTiles");
    ConsoleRouteTile *bluetooth = tiles->tile(DeviceLinkMode::bluetooth);
    QCOMPARE(labelText(bluetooth, "routeDeviceLine"), bluetoothLine);
    QCOMPARE(findByName<Pill>(bluetooth, "routeBadge")->text(), bluetoothBadge);
    QCOMPARE(findByName<Pill>(bluetooth, "routeReadyPill")->text(), bluetoothReady);
    QCOMPARE(labelText(tiles->tile(DeviceLinkMode::usb), "routeDeviceLine"), usbLine);
    // Whatever route is chosen, its tile is the selected one. The companion tile is ready in every
    // row and never shows a badge.
    QVERIFY(tiles->tile(DeviceLinkMode(route))->isSelected());
    QVERIFY(tiles->tile(DeviceLinkMode::companion)->isReady());
    QVERIFY(findByName<Pill>(tiles->tile(DeviceLinkMode::companion), "routeBadge")->isHidden());

    // A hand pick overrides the automatic choice, even for a Bluetooth phone that is not
    // connected; the panel and pill then describe that phone as offline or standby.
    if (rig == "bt-paired") {
        // Picked by hand, the disconnected phone's panel tells it is offline.
        QTest::mouseClick(bluetooth, Qt::LeftButton, {}, bluetooth->rect().center());
        QCOMPARE(view->linkMode(), DeviceLinkMode::bluetooth);
        QCOMPARE(findByName<Pill>(tiles, "routePanelPill")->text(), QStringLiteral("Offline"));
        QCOMPARE(labelText(tiles, "routePanelHeadline"),
            QStringLiteral("PAIRED BLUETOOTH PHONE: Galaxy S23"));
        QCOMPARE(
            findByName<Pill>(view.get(), "consoleLinkPill")->text(), QStringLiteral("BT Standby"));
    }
    QVERIFY2(clippedTexts(view.get()).isEmpty(), qPrintable(clippedTexts(view.get()).join('\n')));
    // Builds the screenshot name from the data tag, so "bluetooth paired, disconnected" becomes
    // "console_bluetooth_paired_disconnected_1280".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').remove(',');
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("console_%1_1280").arg(tag)).isEmpty());
    // Only the richest rig, with both tiles filled, is checked again at the narrower 1000 px
    // width.
    if (rig == "usb+bt") {
        view->resize(1000, 900);
        settle();
        QVERIFY2(
            clippedTexts(view.get()).isEmpty(), qPrintable(clippedTexts(view.get()).join('\n')));
        QVERIFY(!saveScreenshot(view.get(), QStringLiteral("console_%1_1000").arg(tag)).isEmpty());
    }
}

void ConsoleTest::handPickedRouteIsReplacedAtTheNextCheck()
{
    // The checks follow the program clock: the next one comes when the clock has moved on by ten
    // seconds.
    Clock::setFixed(QDateTime::currentDateTime());
    auto view = open(); // test mode: a linked Bluetooth phone, no USB phone
    QVERIFY(view);
    QCOMPARE(view->linkMode(), DeviceLinkMode::bluetooth);
    auto *tiles = findByName<ConsoleRouteTiles>(view.get(), "consoleRouteTiles");
    ConsoleRouteTile *usb = tiles->tile(DeviceLinkMode::usb);
    // The USB tile can be picked even with no USB phone present; the pill and panel then report
    // the missing cable.
    QTest::mouseClick(usb, Qt::LeftButton, {}, usb->rect().center());
    QCOMPARE(view->linkMode(), DeviceLinkMode::usb);
    QCOMPARE(findByName<Pill>(view.get(), "consoleLinkPill")->text(),
        QStringLiteral("USB Disconnected"));
    QCOMPARE(labelText(tiles, "routePanelHeadline"), QStringLiteral("NO USB DATA CABLE DETECTED"));
    // The spy is created after the hand pick, so it sees only checks that run later.
    QSignalSpy checked(view.get(), &CarAndroidView::hardwareChecked);
    // At 9 s no check is due. The 100 ms wait lets queued events run, so an early check would have
    // been caught here.
    Clock::advance(9000);
    QTest::qWait(100);
    QVERIFY(checked.isEmpty());
    QCOMPARE(view->linkMode(), DeviceLinkMode::usb);
    // The last second reaches the 10 s mark; the check that follows replaces the hand-picked USB
    // route with the linked Bluetooth phone.
    Clock::advance(1000);
    QVERIFY(waitFor([&] { return !checked.isEmpty(); }, 5000));
    QCOMPARE(view->linkMode(), DeviceLinkMode::bluetooth);
}

void ConsoleTest::layoutFollowsTheWidth()
{
    auto view = open(QSize(1400, 900));
    QVERIFY(view);
    QWidget *topBar = findByName(view.get(), "consoleTopBar");
    QWidget *dialpad = findByName(view.get(), "consoleDialpad");
    QWidget *connection = findByName(view.get(), "connectionCard");
    auto *selfTestInPage = findByName<SelfTestCard>(view.get(), "selfTestCard");
    // Two columns from 1080: the dialpad beside the connection card, else right below it; the
    // link pill names the phone on a bar of 1050 or more.
    for (int width : { 1400, 1080, 1079, 1050, 1049, 1000 }) {
        view->resize(width, 900);
        settle();
        const QString at = QStringLiteral(" at %1").arg(width);
        // The top bar always spans the page's full width, whatever the layout.
        QCOMPARE(topBar->width(), width);
        QVERIFY2(view->isTwoColumns() == (width >= 1080), qPrintable(at));
        const QRect c = rectIn(connection, view.get());
        const QRect d = rectIn(dialpad, view.get());
        // In two columns the dialpad sits to the right of the connection card, top-aligned with
        // it. In one column it stacks below the card, left-aligned, with the self-test card below
        // the dialpad.
        if (width >= 1080)
            QVERIFY2(d.left() > c.right() && d.top() == c.top(), qPrintable(at));
        else
            QVERIFY2(d.top() > c.bottom() && d.left() == c.left()
                    && rectIn(selfTestInPage, view.get()).top() > d.bottom(),
                qPrintable(at));
        QVERIFY2(view->showsPhoneLabel() == (width >= 1050), qPrintable(at));
        QVERIFY2(clippedTexts(view.get()).isEmpty(),
            qPrintable(at + clippedTexts(view.get()).join('\n')));
    }
    QVERIFY(!saveScreenshot(view.get(), "console_width_1000").isEmpty());

    // The card sections follow their own width.
    ConsoleRouteTiles tiles;
    tiles.show();
    for (int width : { 700, 650, 649, 520, 519, 400 }) {
        tiles.resize(width, 400);
        QVERIFY2(tiles.isSideBySide() == (width >= 520), qPrintable(QString::number(width)));
        QCOMPARE(tiles.gap(), width >= 650 ? 12 : 8);
    }
    // The strip's rules are strict: more than 700 px gives four columns, more than 380 px gives
    // two, and anything else one. The target line shows only above 420 px.
    ConsoleTestStrip strip;
    strip.show();
    for (int width : { 900, 701, 700, 421, 420, 381, 380, 300 }) {
        strip.resize(width, 300);
        settle();
        const int columns = width > 700 ? 4 : width > 380 ? 2 : 1;
        QCOMPARE(strip.columns(), columns);
        QCOMPARE(strip.showsTarget(), width > 420);
        // Card widths as the rule gives them (the grid rounds to whole pixels).
        const int expected = (width - 10 * (columns - 1)) / columns;
        QVERIFY2(std::abs(strip.card(ConsoleTestStrip::SelfTest)->width() - expected) <= 1,
            qPrintable(QStringLiteral("%1: %2 vs %3")
                           .arg(width)
                           .arg(strip.card(ConsoleTestStrip::SelfTest)->width())
                           .arg(expected)));
    }
    // The self-test card keeps a single row from 520 px up.
    SelfTestCard card;
    card.show();
    for (int width : { 600, 520, 519, 400 }) {
        card.resize(width, 300);
        QCOMPARE(card.isOneRow(), width >= 520);
    }

    // Narrow pages still read whole, one column under the top bar.
    for (int width : { 650, 520 }) {
        view->resize(width, 900);
        settle();
        QVERIFY2(!view->isTwoColumns(), qPrintable(QString::number(width)));
        QVERIFY(
            !saveScreenshot(view.get(), QStringLiteral("console_width_%1").arg(width)).isEmpty());
    }
}

void ConsoleTest::emptyTestNumberDialsTheSampleNumber()
{
    // Login and call initiation are routed on the scripted server, and the case signs in there, so
    // the initiate request the test dial sends can be read back below.
    _server.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"token":"tok-c","user":{"name":"A"}}})"));
    _server.route("POST", "/api/v1/calls/initiate",
        ScriptedResponse::json(200, R"({"status":"success","data":{"call_attempt_id":9}})"));
    QVERIFY(signInFresh(_server.baseUrl(), QStringLiteral("a@tavro.test"), QStringLiteral("pw")));
    auto view = open();
    QVERIFY(view);
    auto *strip = findByName<ConsoleTestStrip>(view.get(), "consoleTestStrip");
    // With the number field empty, the target shown is the sample number.
    QCOMPARE(labelText(strip, "testTargetSim"), QStringLiteral("Target SIM: +44 7700 900123"));
    ConsoleTestCard *card = strip->card(ConsoleTestStrip::BluetoothDial);
    // Tapping the Bluetooth dial card makes it busy at once, before any server answer arrives.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    QVERIFY(view->isTestingBluetooth());
    QVERIFY(card->isBusy());
    QCOMPARE(card->subtitleText(), QStringLiteral("Executing test..."));
    QVERIFY(waitFor([&] { return view->testDialDialog() != nullptr; }, 15000));
    QVERIFY(waitFor([&] { return !view->isTestingBluetooth(); }));
    TestDialResultDialog *dialog = view->testDialDialog();
    // The sample shown with spaces is dialed in compact form, "+447700900123".
    QCOMPARE(dialog->number(), QStringLiteral("+447700900123"));
    QCOMPARE(labelText(dialog, "testDialTitle"), QStringLiteral("Hardware Dial Dispatched"));
    QCOMPARE(
        findByName<Pill>(dialog, "testDialPill")->text(), QStringLiteral("PHYSICAL CALL ACTIVE"));
    QCOMPARE(labelText(dialog, "testDialNumber"), QStringLiteral("Target Number: +447700900123"));
    QVERIFY(labelText(dialog, "testDialMessage").startsWith("In-Car Android Hands-Free Audio HUD"));
    // The server heard of the same number and mode.
    bool sent = false;
    // Each initiate request overwrites the flag, so the check reflects the last such request only.
    for (const RecordedRequest &request : _server.requests()) {
        if (request.path() != "/api/v1/calls/initiate")
            continue;
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        sent = body.value("phone_number").toString() == "+447700900123"
            && body.value("mode").toString() == "bluetooth";
    }
    QVERIFY(sent);
    // Focus does not start on the button that ends the call.
    QVERIFY(QApplication::focusWidget() != findByName(dialog, "endCallNowButton"));
    QVERIFY(!saveScreenshot(view.get(), "console_test_dial_dialog").isEmpty());
    // The dialog may be deleted when it closes, so the QPointer lets the wait accept either
    // deletion or hiding.
    QPointer<TestDialResultDialog> guard(dialog);
    click(findByName<QPushButton>(dialog, "endCallNowButton"));
    QVERIFY(waitFor([&] { return !guard || !guard->isVisible(); }));
    Toast *toast = Toast::find(view.get());
    QVERIFY(toast);
    // Ending the call gives a red toast that shows for 2000 ms.
    QCOMPARE(toast->text(), QStringLiteral("✓ Physical hardware call terminated."));
    QCOMPARE(toast->colour(), theme::color(theme::red500));
    QCOMPARE(toast->duration(), 2000);

    // A typed number is the target instead.
    typeInto(view->findChild<QLineEdit *>("consoleNumberField"), QStringLiteral("98450"));
    QCOMPARE(labelText(strip, "testTargetSim"), QStringLiteral("Target SIM: 98450"));
    QCOMPARE(view->testNumber(), QStringLiteral("98450"));
}

void ConsoleTest::incomingCallTestIsBusyFor600Ms()
{
    auto view = open();
    QVERIFY(view);
    // Spies on the hardware service's incomingCallStream signal, which is what the incoming-call
    // test emits.
    QSignalSpy events(&LocalHardwareService::instance(), &LocalHardwareService::incomingCallStream);
    // The typed name becomes the caller name on the simulated incoming call.
    typeInto(view->findChild<QLineEdit *>("consoleNameField"), QStringLiteral("Neha Rao"));
    auto *strip = findByName<ConsoleTestStrip>(view.get(), "consoleTestStrip");
    ConsoleTestCard *card = strip->card(ConsoleTestStrip::IncomingCall);
    // Real elapsed time is measured here, not the program clock, because the busy period is
    // checked in wall time.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    QVERIFY(view->isTestingIncoming());
    // A tap while busy is ignored.
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    QVERIFY(waitFor([&] { return !events.isEmpty(); }));
    QVERIFY(waitFor([&] { return !view->isTestingIncoming(); }, 3000));
    // The 590 ms floor allows a little timer slack around the 600 ms busy period.
    QVERIFY(clock.elapsed() >= 590);
    // Exactly one event proves that the second tap, made while the card was busy, was ignored.
    QCOMPARE(events.size(), 1);
    const auto event = events.at(0).at(0).value<IncomingCallEvent>();
    QCOMPARE(event.callerName, QStringLiteral("Neha Rao"));
    QCOMPARE(event.phoneNumber, QStringLiteral("+447700900123"));
    QVERIFY(event.callerDetail.endsWith(QStringLiteral(" • Lead Score 85")));
    QCOMPARE(event.simLabel, QStringLiteral("SIM 1 (Bluetooth HFP 1.7)"));
}

// The two rows sit on each side of the colour threshold: a score of 70 shows green, 69 shows
// amber.
void ConsoleTest::scoreSeventyIsGreenSixtyNineAmber_data()
{
    QTest::addColumn<int>("passed");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("score");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("70") << 7 << 0 << 3 << 70 << theme::green500;
    QTest::newRow("69") << 2 << 7 << 0 << 69 << theme::amber500;
}

void ConsoleTest::scoreSeventyIsGreenSixtyNineAmber()
{
    QFETCH(int, passed);
    QFETCH(int, warnings);
    QFETCH(int, failed);
    QFETCH(int, score);
    QFETCH(QRgb, colour);
    SelfTestCard card;
    SelfTestCardState state;
    state.report = reportOf(passed, warnings, failed);
    // Checks the score of the built report itself first, so a pill mismatch cannot come from the
    // report's data.
    QCOMPARE(state.report->healthScore(), score);
    card.setState(state);
    QCOMPARE(card.scorePill()->text(), QStringLiteral("HEALTH SCORE: %1%").arg(score));
    QCOMPARE(card.scorePill()->colour(), theme::color(colour));
    // The card shows one report row per result.
    QCOMPARE(card.reportRows(), passed + warnings + failed);
    // After a state with a report, the log starts out shown, so the toggle offers "Hide Log".
    QCOMPARE(shownText(card.reportToggle()), QStringLiteral("Hide Log"));
}

void ConsoleTest::diagnosticsToastFollowsTheScore_data()
{
    // A comma-separated list of canned probe names that throw. A score of -1 means only "below 70"
    // is checked, and the colour is the toast's.
    QTest::addColumn<QString>("failing"); // probes that throw
    QTest::addColumn<bool>("bluetooth");
    QTest::addColumn<int>("score");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("all passing") << QString() << true << 100 << theme::toastGreen;
    QTest::newRow("exactly 70") << QStringLiteral("usb,bluetooth,ping") << true << 70
                                << theme::toastGreen;
    QTest::newRow("below 70") << QStringLiteral("os,usb,bluetooth,ping") << true << -1
                              << theme::toastAmber;
}

void ConsoleTest::diagnosticsToastFollowsTheScore()
{
    QFETCH(QString, failing);
    QFETCH(bool, bluetooth);
    QFETCH(int, score);
    QFETCH(QRgb, colour);
    auto probes = std::make_shared<testing::CannedProbes>();
    for (const QString &probe : failing.split(',', Qt::SkipEmptyParts))
        probes->failing.insert(probe);
    // No row passes false, but a false value would clear the canned Bluetooth result.
    if (!bluetooth)
        probes->bluetooth.reset();
    // Delaying the ping probe by 300 ms keeps the run going long enough for the running-state
    // checks that follow the click.
    probes->delaysMs.insert(QStringLiteral("ping"), 300);
    // Probes are installed before the page opens so its run uses them; cleanup clears them again.
    DiagnosticsService::instance().setProbes(probes);
    auto view = open();
    QVERIFY(view);
    auto *card = findByName<SelfTestCard>(view.get(), "selfTestCard");
    QSignalSpy finished(view.get(), &CarAndroidView::diagnosticsFinished);
    click(card->runButton());
    QVERIFY(view->isRunningDiagnostics());
    QCOMPARE(shownText(card->runButton()), QStringLiteral("Analyzing..."));
    QVERIFY(!card->runButton()->isEnabled());
    QVERIFY(isShown(findByName(card, "selfTestProgressText")));
    QVERIFY(!saveScreenshot(view.get(), "console_self_test_running").isEmpty());
    QVERIFY(waitFor([&] { return !finished.isEmpty(); }, 20000));
    QVERIFY(view->report());
    const DiagnosticsReport report = *view->report();
    if (score >= 0)
        QCOMPARE(report.healthScore(), score);
    else
        QVERIFY(report.healthScore() < 70);
    Toast *toast = Toast::find(view.get());
    QVERIFY(toast);
    // The toast text is rebuilt from the report's own counts, so it must match whatever the run
    // produced.
    QCOMPARE(toast->text(),
        QStringLiteral("✓ Self-Analysis Complete: Health Score %1% (%2/%3 checks verified)")
            .arg(report.healthScore())
            .arg(report.passedCount())
            .arg(report.totalChecks()));
    QCOMPARE(toast->colour(), theme::color(colour));
    // Every row expects eight report rows on the card.
    QCOMPARE(card->reportRows(), 8);
    // The strip's self-test card promises as many checks as a run makes.
    QCOMPARE(findByName<ConsoleTestStrip>(view.get(), "consoleTestStrip")
                 ->card(ConsoleTestStrip::SelfTest)
                 ->subtitleText(),
        QStringLiteral("%1-Point Hardware Scan").arg(report.totalChecks()));
    QVERIFY(isShown(findByName(card, "selfTestReportList")));
    // The toggle hides the list and clears showFullReport; a second click shows the list again.
    click(card->reportToggle());
    QVERIFY(!view->showFullReport());
    QCOMPARE(shownText(card->reportToggle()), QStringLiteral("View Full Report"));
    QVERIFY(!isShown(findByName(card, "selfTestReportList")));
    click(card->reportToggle());
    QVERIFY(isShown(findByName(card, "selfTestReportList")));
    settle();
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("console_report_%1").arg(tag)).isEmpty());
}

void ConsoleTest::dialpadCallRegistersAndOpensTheCall()
{
    auto view = open();
    QVERIFY(view);
    auto *dialpad = findByName<ConsoleDialpad>(view.get(), "consoleDialpad");
    click(dialpad->callButton());
    // Calling with an empty field only shows a toast and opens no call dialog.
    QCOMPARE(
        Toast::find(view.get())->text(), QStringLiteral("Please enter a phone number to dial."));
    QVERIFY(!openCallDialog(view.get()));

    // Keys 9, 8, 7, 0, 0, 1, then backspace removes the last digit, leaving "98700".
    for (const char *key : { "9", "8", "7", "0", "0", "1" })
        click(findByName<QPushButton>(dialpad, QStringLiteral("dialKey_%1").arg(key)));
    click(findByName<QToolButton>(dialpad, "dialpadBackspace"));
    QCOMPARE(dialpad->numberField()->text(), QStringLiteral("98700"));
    click(dialpad->callButton());
    // The page reports calling at once and relabels the button while the call is set up.
    QVERIFY(view->isCalling());
    QCOMPARE(shownText(dialpad->callButton()), QStringLiteral("Connecting via Phone..."));
    // The call dialog is sought over the window of the navigator's host.
    Navigator *navigator = Navigator::of(view.get());
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }, 15000));
    ActiveCallDialog *dialog = openCallDialog(navigator);
    QVERIFY(liveCall()->callAttemptId() > 0);
    // A number dialed by hand is wrapped in a placeholder lead: first name "Direct Dial", id 0,
    // status "new", and the phone as typed.
    QCOMPARE(liveCall()->lead().firstName(), QStringLiteral("Direct Dial"));
    QCOMPARE(liveCall()->lead().phone(), QStringLiteral("98700"));
    QCOMPARE(liveCall()->lead().status(), QStringLiteral("new"));
    QCOMPARE(liveCall()->lead().id(), 0);
    // The calling state has ended by the time the dialog is open.
    QVERIFY(!view->isCalling());
    dialog->reject();
    QVERIFY(waitFor([&] { return openCallDialog(navigator) == nullptr; }));
}

void ConsoleTest::speedDialCallsTheLead()
{
    auto view = open();
    QVERIFY(view);
    // The speed dial holds six leads, taken from crm-server's data.
    QCOMPARE(view->speedDialLeads().size(), 6);
    QWidget *tile = findByName(view.get(), "speedDial0");
    QVERIFY(tile);
    // The name label may be elided, so its full text is compared; the phone line shows the lead's
    // masked phone.
    QCOMPARE(findByName<ElidedLabel>(tile, "speedDialName")->fullText(),
        view->speedDialLeads().at(0).fullName());
    QCOMPARE(labelText(tile, "speedDialPhone"), view->speedDialLeads().at(0).maskedPhone());
    // Each speed-dial tile is 250 px wide.
    QCOMPARE(tile->width(), 250);
    click(findByName<QToolButton>(tile, "speedDialCall"));
    Navigator *navigator = Navigator::of(view.get());
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }, 15000));
    // The live call carries the same lead as the tile that was tapped.
    QCOMPARE(liveCall()->lead(), view->speedDialLeads().at(0));
    QVERIFY(liveCall()->callAttemptId() > 0);
    openCallDialog(navigator)->reject();
    QVERIFY(waitFor([&] { return openCallDialog(navigator) == nullptr; }));
}

void ConsoleTest::pagesShareDetectionAndSelfTest()
{
    PhoneRig phones;
    phones.bluetoothPhone("Galaxy S23", true);
    HardwareRuns &runs = HardwareRuns::instance();
    const int scans = runs.scansStarted();
    const int selfTests = runs.selfTestsStarted();
    // The three pages ask at once when the workspace opens.
    auto dashboard = std::make_unique<DashboardView>();
    auto devices = std::make_unique<DevicesView>();
    auto console = std::make_unique<CarAndroidView>();
    QVERIFY(runs.isScanning());
    QCOMPARE(runs.scansStarted(), scans + 1);
    QVERIFY(waitFor([&] { return runs.isSelfTesting(); }, 20000));
    // The console joins the dashboard's self-test instead of starting its own.
    QSignalSpy finished(console.get(), &CarAndroidView::diagnosticsFinished);
    QSignalSpy refreshed(dashboard.get(), &DashboardView::refreshed);
    // Invokes runClicked through the meta-object, as a press of the run button would, while the
    // shared self-test is already running.
    QMetaObject::invokeMethod(
        findByName<SelfTestCard>(console.get(), "selfTestCard"), "runClicked");
    QVERIFY(console->isRunningDiagnostics());
    QVERIFY(waitFor([&] { return !finished.isEmpty() && !refreshed.isEmpty(); }, 30000));
    // Only one self-test and one scan started for all three pages, and the console's results equal
    // the dashboard's.
    QCOMPARE(runs.selfTestsStarted(), selfTests + 1);
    QCOMPARE(runs.scansStarted(), scans + 1);
    QCOMPARE(console->report()->results(), dashboard->report()->results());
    // The devices page and the dashboard see the same Bluetooth device, from the shared scan.
    QCOMPARE(devices->bluetoothDevice(), dashboard->links().bluetooth);
    QCOMPARE(devices->bluetoothDevice()->name(), QStringLiteral("Galaxy S23"));
}

void ConsoleTest::howItWorksExplainsAndCloses()
{
    auto view = open();
    QVERIFY(view);
    click(findByName<QPushButton>(view.get(), "howItWorksButton"));
    // The dialog is found by object name under the page.
    auto *dialog = view->findChild<OverlayDialog *>("zeroAppDialog");
    QVERIFY(dialog);
    QVERIFY(waitFor([&] { return dialog->isVisible(); }));
    QCOMPARE(
        labelText(dialog, "zeroAppDialogTitle"), QStringLiteral("Zero Phone App Architecture"));
    QStringList headings;
    for (QLabel *label : dialog->findChildren<QLabel *>("zeroAppPointHeading"))
        headings << label->text();
    // The first point names the hands-free stack of the platform the page runs on (Linux here).
    QCOMPARE(headings,
        (QStringList { "1. Bluetooth Hands-Free Gateway through BlueZ (HFP 1.7)",
            "2. High-Speed USB Cable & Mobile Telephony Link",
            "3. Zero Phone Touching & Full CRM Integration" }));
    QVERIFY(!saveScreenshot(view.get(), "console_how_it_works").isEmpty());
    auto *understood = findByName<QPushButton>(dialog, "understandCloseButton");
    QCOMPARE(shownText(understood), QStringLiteral("Understand & Close"));
    // The close button's accessible name matches its shown text.
    QCOMPARE(understood->accessibleName(), QStringLiteral("Understand & Close"));
    // The dialog may be deleted on close, so the wait accepts either deletion or hiding.
    QPointer<OverlayDialog> guard(dialog);
    click(understood);
    QVERIFY(waitFor([&] { return !guard || !guard->isVisible(); }));
}

QTEST_MAIN(ConsoleTest)
#include "console_test.moc"
