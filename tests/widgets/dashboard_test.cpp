// The dashboard against the real bridge (stand-in adb and bluetoothctl), crm-server and scripted
// server answers: the device card, the recent calls, the quick dial and the quick message.

#include "call_probe.h"
#include "core/base/clock.h"
#include "crm_server_process.h"
#include "device_pages_probe.h"
#include "scripted_http_server.h"
#include "views/calls/active_call_dialog.h"
#include "views/dashboard/dashboard_view.h"
#include "views/navigation/navigator.h"
#include "widgets/busy_button.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace tavro;
using namespace tavro::test;

namespace {

// The server paths the scripted cases answer on. A case that routes the same path a second time
// expects the later answer to apply from then on, so both calls must use the same constant.
const QByteArray kHistoryPath = "/api/v1/calls/history";
const QByteArray kDevicesPath = "/api/v1/devices/status";
const QByteArray kSmsPath = "/api/v1/companion/sms";

// Wraps raw item objects in the history response envelope. Callers pass comma-separated JSON
// objects with no trailing comma, because they are spliced straight between the array brackets.
// The total is fixed at 5 whatever the items hold.
QByteArray historyOf(const QByteArray &items)
{
    return R"({"status":"success","data":{"items":[)" + items
        + R"(],"total":5,"current_page":1,"last_page":1}})";
}

// Returns the text of the QLabel with that object name under root. A missing label yields
// "<missing name>" instead of a null dereference, so the QCOMPARE fails with a readable actual
// value.
QString labelText(const QWidget *root, const char *name)
{
    auto *label = findByName<QLabel>(root, QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

} // namespace

// Each private slot is a Qt Test case: initTestCase runs once, and init and cleanup run around
// every case. All cases share the app data directory, the crm-server process and the scripted
// server, which is why init and cleanup reset and drain them.
class DashboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceCardFollowsTheLinks_data();
    void deviceCardFollowsTheLinks();
    void companionWithoutIdIsTheAndroidPhoneApp();
    void recentCallsShowDurationLabelAndColour();
    void failingHistoryKeepsTheRowsShown();
    void quickDialWithServerDownOpensTheCallWithIdZero();
    void quickDialNeedsANumber();
    void quickMessageSendsAndKeepsTheRecipient_data();
    void quickMessageSendsAndKeepsTheRecipient();
    void healthCardShowsTheReport();
    void linksLeadToTheirPages();

private:
    // The default size of 1280 by 860 is the width the screenshots name with the _1280 suffix.
    std::unique_ptr<DashboardView> open(const QSize &size = QSize(1280, 860));
    void signInScripted();

    // Prepared once in initTestCase and kept for the life of the test object, so every case reuses
    // the same app data.
    QTemporaryDir _appData;
    CrmServerProcess _crm;
    ScriptedHttpServer _server;
};

// If any check here fails, Qt Test runs none of the cases. The app data is prepared before
// crm-server starts, and the crm-server output is printed when it fails to start.
void DashboardTest::initTestCase()
{
    QVERIFY(prepareDevicePagesProcess(_appData));
    QVERIFY2(_crm.start(), _crm.output().constData());
    QVERIFY(_server.listen());
}

// Clears every scripted route and signs out before each case, so a case starts signed out unless
// it signs in itself. The quick-dial-without-a-number, health and link cases run signed out.
void DashboardTest::init()
{
    _server.reset();
    signOutLocally();
}

void DashboardTest::cleanup()
{
    // Refreshes of the closed page may still be on their way; let them land before the next case.
    waitFor(
        [] {
            // Waits up to 20 s until neither a hardware scan nor a self-test is running, then
            // until the scripted server has no request in progress.
            return !HardwareRuns::instance().isScanning()
                && !HardwareRuns::instance().isSelfTesting();
        },
        20000);
    _server.waitUntilQuiet();
}

void DashboardTest::signInScripted()
{
    // The login, device status and ping routes must exist before signInFresh runs, because it
    // talks to the scripted server at once. The device status reports the companion as not
    // connected.
    _server.route("POST", "/api/v1/auth/login",
        ScriptedResponse::json(200,
            R"({"status":"success","data":{"token":"tok-dash","user":{"name":"Amira Khan","email":"agent@tavro.test"}}})"));
    _server.route("GET", kDevicesPath,
        ScriptedResponse::json(
            200, R"({"status":"success","data":{"mobile_companion":{"connected":false}}})"));
    _server.route("GET", "/api/v1/ping", ScriptedResponse::json(200, R"({"status":"success"})"));
    QVERIFY(
        signInFresh(_server.baseUrl(), QStringLiteral("agent@tavro.test"), QStringLiteral("pw")));
}

std::unique_ptr<DashboardView> DashboardTest::open(const QSize &size)
{
    // The spy is attached before the view is shown, so the first refreshed emission cannot be
    // missed. On a 30 s timeout this returns nullptr, making the caller's QVERIFY(view) fail.
    // settle lets the layout finish before any clipping is measured.
    auto view = std::make_unique<DashboardView>();
    QSignalSpy refreshed(view.get(), &DashboardView::refreshed);
    showActive(view.get(), size);
    if (!waitFor([&] { return !refreshed.isEmpty(); }, 30000))
        return nullptr;
    settle();
    return view;
}

void DashboardTest::deviceCardFollowsTheLinks_data()
{
    // The four rows give one case for each pill colour: green for a USB link or an online
    // companion, amber for a paired but disconnected phone, red for nothing linked.
    QTest::addColumn<QString>("rig"); // usb+bt, bt-paired, none
    QTest::addColumn<bool>("companion"); // signed in to crm-server, whose companion is online
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QRgb>("pillColour");
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QString>("battery");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("engine");

    // A USB phone and a connected Bluetooth phone at once: the card is expected to show the USB
    // phone, its 77% battery and its carrier, and the header reads hands-free active.
    QTest::newRow("usb and bluetooth") << "usb+bt" << false << "Pixel_8"
                                       << "LINK CONNECTED" << theme::green500 << "Jio 4G"
                                       << "Battery: 77%"
                                       << "High-Speed USB Link"
                                       << "Manage Link"
                                       << "HANDS-FREE ACTIVE"
                                       << "USB Link Active";
    // The name is a wildcard pattern, because the part after the prefix comes from the crm-server
    // companion; the star matches any text.
    QTest::newRow("companion only")
        << "none" << true << "TAVRO-COMPANION-* (Cloud Link)"
        << "LINK CONNECTED" << theme::green500 << "Live Cloud Relay Active (Calls, SMS & WhatsApp)"
        << "Online"
        << "Live Cloud Mobile Link"
        << "Manage Link"
        << "MOBILE APP ONLINE"
        << "Mobile App Online";
    QTest::newRow("paired but disconnected")
        << "bt-paired" << false << "Galaxy S23"
        << "PAIRED (DISCONNECTED)" << theme::amber500 << "Bluetooth Paired (Disconnected)"
        << "--"
        << "Bluetooth Paired • Ready to Connect"
        << "Connect / Manage"
        << "MOBILE APP OFFLINE"
        << "Standby (Offline)";
    QTest::newRow("nothing linked")
        << "none" << false << "No Phone Linked Yet"
        << "DISCONNECTED" << theme::red500 << "Open Android Companion App on your phone"
        << "--"
        << "No Active Link"
        << "Connect / Manage"
        << "MOBILE APP OFFLINE"
        << "Standby (Offline)";
}

void DashboardTest::deviceCardFollowsTheLinks()
{
    QFETCH(QString, rig);
    QFETCH(bool, companion);
    QFETCH(QString, name);
    QFETCH(QString, pill);
    QFETCH(QRgb, pillColour);
    QFETCH(QString, sim);
    QFETCH(QString, battery);
    QFETCH(QString, link);
    QFETCH(QString, button);
    QFETCH(QString, header);
    QFETCH(QString, engine);

    PhoneRig phones;
    QVERIFY(phones.isValid());
    // With rig "none" the PhoneRig is left without any phone.
    if (rig == "usb+bt") {
        phones.usbPhone("Pixel_8", "77", "Jio 4G");
        phones.bluetoothPhone("Galaxy S23", true);
    } else if (rig == "bt-paired") {
        phones.bluetoothPhone("Galaxy S23", false);
    }
    // The companion rows sign in to the real crm-server instead of the scripted server.
    if (companion)
        QVERIFY(signInFresh(
            _crm.baseUrl(), QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword()));

    auto view = open();
    QVERIFY(view);
    const DeviceCardContent card = deviceCardContent(view->links());
    // The expected name is matched as an unanchored wildcard, so the plain names in the other rows
    // only need to appear somewhere in the card name. On failure the actual name is printed.
    QVERIFY2(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                    name, QRegularExpression::UnanchoredWildcardConversion))
                 .match(card.name)
                 .hasMatch(),
        qPrintable(card.name));
    auto *cardWidget = findByName<DashboardDeviceCard>(view.get(), "dashboardDeviceCard");
    QVERIFY(cardWidget);
    // Ties the widget to the pure deviceCardContent result computed from the same links, not to a
    // copy of the expected string.
    QCOMPARE(labelText(cardWidget, "deviceName"), card.name);
    QCOMPARE(findByName<Pill>(cardWidget, "deviceStatusPill")->text(), pill);
    QCOMPARE(findByName<Pill>(cardWidget, "deviceStatusPill")->colour(), theme::color(pillColour));
    QCOMPARE(labelText(cardWidget, "deviceSimLine"), sim);
    QCOMPARE(labelText(cardWidget, "deviceBatteryLine"), battery);
    QCOMPARE(labelText(cardWidget, "deviceLinkLine"), link);
    // The stand-in controller is on; without bluetoothctl nothing is known, and the card says why.
    QCOMPARE(labelText(cardWidget, "deviceAdapterLine"),
        rig == "none" ? QStringLiteral("Host BT: tool missing") : QStringLiteral("Host BT: On"));
    // The button's shown text and its accessible name must both equal the expected label.
    QCOMPARE(shownText(findByName<QPushButton>(cardWidget, "manageLinkButton")), button);
    QCOMPARE(findByName<QPushButton>(cardWidget, "manageLinkButton")->accessibleName(), button);
    QCOMPARE(findByName<Pill>(view.get(), "dashboardStatusPill")->text(), header);
    QCOMPARE(labelText(view.get(), "engineTileValue"), engine);
    // No text may be clipped at 1280 wide; on failure every clipped text is listed, one per line.
    QVERIFY2(clippedTexts(view.get()).isEmpty(), qPrintable(clippedTexts(view.get()).join('\n')));

    // Builds the file name from the data tag, so "usb and bluetooth" becomes
    // "dashboard_usb_and_bluetooth_1280".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("dashboard_%1_1280").arg(tag)).isEmpty());
    // Only the USB and Bluetooth row is checked again at the narrower 1000 width, both for
    // clipping and for a second screenshot.
    if (rig == "usb+bt") {
        view->resize(1000, 860);
        settle();
        QVERIFY2(
            clippedTexts(view.get()).isEmpty(), qPrintable(clippedTexts(view.get()).join('\n')));
        QVERIFY(
            !saveScreenshot(view.get(), QStringLiteral("dashboard_%1_1000").arg(tag)).isEmpty());
    }
}

void DashboardTest::companionWithoutIdIsTheAndroidPhoneApp()
{
    // Calls deviceCardContent directly, without a view. With the app online and no companion ID,
    // the card is named "Android Phone App" instead of after the Bluetooth phone, and the battery
    // line reads "Online".
    DashboardLinks links;
    links.mobileAppOnline = true;
    links.bluetooth = LocalHardwareDevice(QStringLiteral("Galaxy S23"), QStringLiteral("bluetooth"),
        false, false, std::nullopt, QStringLiteral("x"));
    DeviceCardContent card = deviceCardContent(links);
    QCOMPARE(card.name, QStringLiteral("Android Phone App"));
    QCOMPARE(card.pillText, QStringLiteral("LINK CONNECTED"));
    QCOMPARE(card.batteryLine, QStringLiteral("Online"));
    links.companionDeviceId = QStringLiteral("PIXEL-8");
    // Once an ID is set, it replaces the generic name: "PIXEL-8" becomes "PIXEL-8 (Cloud Link)".
    QCOMPARE(deviceCardContent(links).name, QStringLiteral("PIXEL-8 (Cloud Link)"));
    // A text "true" for the adapter is not the literal.
    links.adapter = QVariantMap { { QStringLiteral("enabled"), QStringLiteral("true") } };
    // adapterLine is optional; an "enabled" value given as the string "true" must produce "Host
    // BT: Off".
    QCOMPARE(deviceCardContent(links).adapterLine,
        std::optional<QString>(QStringLiteral("Host BT: Off")));
}

void DashboardTest::recentCallsShowDurationLabelAndColour()
{
    signInScripted();
    // Five items are scripted, but only four rows are expected, and no recentCall4 row may exist.
    _server.route("GET", kHistoryPath,
        ScriptedResponse::json(200,
            historyOf(
                R"({"lead_name":"Priya 9876543210","lead_phone":"+919876543210","duration_seconds":125,"disposition":"NO_ANSWER","source":"incoming"},)"
                R"({"lead_name":"Ravi","lead_phone":"+919812345678","duration_seconds":0,"disposition":"NO_ANSWER","source":"car_android_bluetooth"},)"
                R"({"lead_phone":"+919800000001","disposition":"interested","source":"incoming"},)"
                R"({"lead_name":"Meera","lead_phone":"+919800000002","duration_seconds":61,"source":"android_app_sim"},)"
                R"({"lead_name":"Fifth","lead_phone":"+919800000003","duration_seconds":5})")));
    auto view = open();
    QVERIFY(view);
    QCOMPARE(view->recentCalls().size(), 4);
    struct Expected {
        QString duration;
        QString label;
        QRgb colour;
        QString name;
    };
    // Durations split into minutes and seconds: 125 s gives "2m 5s" (2×60+5), 61 s gives "1m 1s",
    // and a missing duration gives "0s". Both NO_ANSWER rows read "Missed", but the incoming one
    // is red and the other source is green. An incoming row marked interested is sky blue. A row
    // with no disposition reads "PENDING", a missing name becomes "Contact", and digits inside a
    // name are masked.
    const Expected expected[] = {
        { "2m 5s", "Missed", theme::red500, LeadModel::maskNumbersInText("Priya 9876543210") },
        { "0s", "Missed", theme::green500, "Ravi" },
        { "0s", "INTERESTED", theme::sky400, "Contact" },
        { "1m 1s", "PENDING", theme::green500, "Meera" },
    };
    for (int i = 0; i < 4; ++i) {
        QWidget *row = findByName(view.get(), QStringLiteral("recentCall%1").arg(i));
        QVERIFY2(row, qPrintable(QString::number(i)));
        QCOMPARE(labelText(row, "recentCallDuration"), expected[i].duration);
        QCOMPARE(labelText(row, "recentCallLabel"), expected[i].label);
        QCOMPARE(labelText(row, "recentCallName"), expected[i].name);
        QCOMPARE(findByName<IconLabel>(row, "recentCallIcon")->colour(),
            theme::color(expected[i].colour));
    }
    QVERIFY(!findByName(view.get(), "recentCall4"));
    // The callback tooltip shows the masked phone number, never the raw one.
    auto *back = findByName<QToolButton>(findByName(view.get(), "recentCall0"), "recentCallBack");
    QCOMPARE(back->toolTip(),
        QStringLiteral("Callback ") + LeadModel::maskNumber(QStringLiteral("+919876543210")));
    QVERIFY(!saveScreenshot(view.get(), "dashboard_recent_calls_1280").isEmpty());
}

void DashboardTest::failingHistoryKeepsTheRowsShown()
{
    signInScripted();
    // One successful load first, so there is a row to keep; then the history route is switched to
    // a 500 error.
    _server.route("GET", kHistoryPath,
        ScriptedResponse::json(200,
            historyOf(
                R"({"lead_name":"Ravi","lead_phone":"+919812345678","duration_seconds":9})")));
    auto view = open();
    QVERIFY(view);
    QCOMPARE(view->recentCalls().size(), 1);
    _server.route("GET", kHistoryPath, ScriptedResponse::json(500, R"({"status":"error"})"));
    // This spy is created after open has already consumed the first refresh, so only the refresh
    // triggered by the rescan button counts.
    QSignalSpy refreshed(view.get(), &DashboardView::refreshed);
    click(findByName<QPushButton>(view.get(), "rescanHardwareButton"));
    QVERIFY(waitFor([&] { return !refreshed.isEmpty(); }, 30000));
    // After the failed refresh, the earlier row is still shown and the empty-list placeholder does
    // not appear.
    QCOMPARE(view->recentCalls().size(), 1);
    QCOMPARE(
        labelText(findByName(view.get(), "recentCall0"), "recentCallName"), QStringLiteral("Ravi"));
    QVERIFY(!findByName(view.get(), "noRecentCalls"));
}

void DashboardTest::quickDialWithServerDownOpensTheCallWithIdZero()
{
    signInScripted();
    auto view = open();
    QVERIFY(view);
    // The server goes away; the token stays.
    ApiService::instance()->baseUrl = QStringLiteral("http://127.0.0.1:9");
    // The padded input checks that the number on the lead is trimmed to "9876501234".
    typeInto(findByName<QLineEdit>(view.get(), "quickDialField"), QStringLiteral(" 9876501234 "));
    click(findByName<QPushButton>(view.get(), "quickDialButton"));
    Navigator *navigator = Navigator::of(view.get());
    QVERIFY(waitFor([&] { return openCallDialog(navigator) != nullptr; }, 15000));
    ActiveCallDialog *dialog = openCallDialog(navigator);
    // With the server unreachable, the call still opens with a placeholder lead: attempt ID 0,
    // lead ID 0, first name "Direct Dial", status "contacted", score 50, and no queue entry.
    QCOMPARE(liveCall()->callAttemptId(), 0);
    QCOMPARE(liveCall()->lead().id(), 0);
    QCOMPARE(liveCall()->lead().firstName(), QStringLiteral("Direct Dial"));
    QCOMPARE(liveCall()->lead().phone(), QStringLiteral("9876501234"));
    QCOMPARE(liveCall()->lead().status(), QStringLiteral("contacted"));
    QCOMPARE(liveCall()->lead().leadScore(), 50);
    QVERIFY(!liveCall()->queueEntryId());
    // The dialog is closed and the case waits until it is gone, so the live call does not carry
    // into the next case.
    dialog->reject();
    QVERIFY(waitFor([&] { return openCallDialog(navigator) == nullptr; }));
}

void DashboardTest::quickDialNeedsANumber()
{
    auto view = open();
    QVERIFY(view);
    // A field holding only spaces counts as empty: a 4000 ms toast asks for a number and no call
    // dialog opens.
    typeInto(findByName<QLineEdit>(view.get(), "quickDialField"), QStringLiteral("   "));
    click(findByName<QPushButton>(view.get(), "quickDialButton"));
    Toast *toast = Toast::find(view.get());
    QVERIFY(toast);
    QCOMPARE(toast->text(), QStringLiteral("Please enter a phone number to dial."));
    QCOMPARE(toast->duration(), 4000);
    QVERIFY(!openCallDialog(view.get()));
}

void DashboardTest::quickMessageSendsAndKeepsTheRecipient_data()
{
    // Both failure rows show an amber toast. A 422 refusal keeps the message in the field, while a
    // 503 saves it to wait for the server, so the field empties as it does on success.
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<bool>("taken"); // the message is sent, or waits to be: the field empties
    QTest::newRow("sms sent") << QByteArray("sendSmsButton") << 200
                              << "✓ SMS dispatched to +919876543210 via phone SIM."
                              << theme::toastGreen << true;
    QTest::newRow("whatsapp queued")
        << QByteArray("whatsAppButton") << 200
        << "💬 WhatsApp Business queued on phone for +919876543210!" << theme::toastGreen << true;
    QTest::newRow("relay refused") << QByteArray("sendSmsButton") << 422
                                   << "Could not queue message on mobile phone. Check connection."
                                   << theme::toastAmber << false;
    QTest::newRow("relay down, message waits")
        << QByteArray("sendSmsButton") << 503 << "Saved — will sync when the server answers"
        << theme::toastAmber << true;
}

void DashboardTest::quickMessageSendsAndKeepsTheRecipient()
{
    QFETCH(QByteArray, button);
    QFETCH(int, status);
    QFETCH(QString, toast);
    QFETCH(QRgb, colour);
    QFETCH(bool, taken);
    signInScripted();
    // Out of test mode, so the message really goes to the server's companion relay.
    PhoneRig phones;
    // The 300 ms delay keeps the request in flight, so the busy checks right after the click run
    // before the answer arrives.
    _server.route("POST", kSmsPath,
        ScriptedResponse::json(status,
            status == 200 ? QByteArray(R"({"status":"success","data":{"id":7}})")
                          : QByteArray(R"({"status":"error","message":"relay down"})"))
            .withDelay(300));
    auto view = open();
    QVERIFY(view);
    typeInto(findByName<QLineEdit>(view.get(), "recipientField"), QStringLiteral(" +919876543210"));
    auto *message = findByName<QPlainTextEdit>(view.get(), "messageField");
    message->setPlainText(QStringLiteral("Your demo is booked."));
    click(findByName<QPushButton>(view.get(), QString::fromLatin1(button)));
    // While a send is in flight, the WhatsApp button is disabled and the SMS button shows busy,
    // whichever of the two was clicked.
    QVERIFY(view->isSending());
    QVERIFY(!findByName<QPushButton>(view.get(), "whatsAppButton")->isEnabled());
    QVERIFY(findByName<BusyButton>(view.get(), "sendSmsButton")->isBusy());
    QVERIFY(waitFor([&] { return !view->isSending(); }, 15000));
    Toast *shown = Toast::find(view.get());
    QVERIFY(shown);
    QCOMPARE(shown->text(), toast);
    QCOMPARE(shown->colour(), theme::color(colour));
    // The recipient field keeps its leading space exactly as typed, even though the toast shows
    // the number without it.
    QCOMPARE(findByName<QLineEdit>(view.get(), "recipientField")->text(),
        QStringLiteral(" +919876543210"));
    // The message field is empty exactly when the message was sent or queued to wait.
    QCOMPARE(message->toPlainText().isEmpty(), taken);
    // A message left waiting goes out once the relay takes it, before the next case.
    _server.route("POST", kSmsPath, ScriptedResponse::json(200, R"({"status":"success"})"));
    // Forces the outbox to send now and waits up to 15 s for it to drain. In the rows where
    // nothing was left waiting, the count is already zero.
    ApiService::instance()->outbox()->retryNow();
    QTRY_COMPARE_WITH_TIMEOUT(ApiService::instance()->outbox()->pendingCount(), 0, 15000);
}

void DashboardTest::healthCardShowsTheReport()
{
    auto view = open();
    QVERIFY(view);
    QVERIFY(view->report());
    const DiagnosticsReport &report = *view->report();
    // The expected text is built from the view's own report, so a score of 75 must show as "75%".
    QCOMPARE(labelText(view.get(), "healthScore"), QStringLiteral("%1%").arg(report.healthScore()));
    QCOMPARE(labelText(view.get(), "healthLine"),
        QStringLiteral("%1 of %2 subsystems verified (Bluetooth HFP, USB Cable, Hands-Free Audio, "
                       "Telecom Engine)")
            .arg(report.passedCount())
            .arg(report.totalChecks()));
}

// Each click is expected to emit screenRequested with the screen as an int, in click order. The
// SMS tile is not a button, so it gets a real mouse click at its centre, and it leads to Messages,
// just as the open-messages button does.
void DashboardTest::linksLeadToTheirPages()
{
    auto view = open();
    QVERIFY(view);
    Navigator *navigator = Navigator::of(view.get());
    QSignalSpy requests(navigator, &Navigator::screenRequested);
    click(findByName<QPushButton>(view.get(), "manageLinkButton"));
    click(findByName<QPushButton>(view.get(), "viewAllCallsButton"));
    click(findByName<QPushButton>(view.get(), "openMessagesButton"));
    click(findByName<QPushButton>(view.get(), "runTestButton"));
    QWidget *tile = findByName(view.get(), "smsTile");
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    QList<int> screens;
    for (const QList<QVariant> &request : requests)
        screens << request.at(0).toInt();
    QCOMPARE(screens,
        (QList<int> { WorkScreen::Devices, WorkScreen::History, WorkScreen::Messages,
            WorkScreen::PhoneConsole, WorkScreen::Messages }));
}

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DashboardTest)
#include "dashboard_test.moc"
