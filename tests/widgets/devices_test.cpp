// The devices page against the real bridge with stand-in adb and bluetoothctl: the adapter card,
// the Bluetooth and USB cards, the companion line, the recording sync and the audio picker.

#include "core/bridge/platform/windows_tools.h"
#include "crm_server_process.h"
#include "device_pages_probe.h"
#include "views/devices/devices_view.h"
#include "widgets/busy_button.h"
#include "widgets/icon_label.h"
#include "widgets/pill.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

using namespace tavro;
using namespace tavro::test;

namespace {

// Returns a marker naming the missing objectName instead of an empty string, so a failed QCOMPARE
// shows which label was not found rather than comparing against nothing.
QString labelText(const QWidget *root, const QString &name)
{
    auto *label = findByName<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// Collects the text of every QLabel named capabilityChipLabel under root, in findChildren order,
// so a comparison against a QStringList checks the order of the chips as well as which ones are
// there.
QStringList chipsOf(const QWidget *root)
{
    QStringList chips;
    for (QLabel *label : root->findChildren<QLabel *>(QStringLiteral("capabilityChipLabel")))
        chips << label->text();
    return chips;
}

} // namespace

// Each case builds its own DevicesView. init signs out first, and cleanup waits for the shared
// HardwareRuns scan to stop, so a scan begun under one case's rig cannot run on into the next
// case.
class DevicesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cardsFollowTheLinks_data();
    void cardsFollowTheLinks();
    void scanShowsOnlyTheSpinner();
    void companionLineNamesTheAgent();
    void syncWithoutAdbWarns();
    void pickedAudioFileIsNamed();
    void windowsSettingsLaunchesThenRescans();
    void aMissingBluetoothToolIsSaid();
    void windowsBackEndKeepsItsWording();

private:
    // Opens at 1280x900 unless told otherwise; the layout case later shrinks the same view to 1000
    // pixels wide.
    std::unique_ptr<DevicesView> open(const QSize &size = QSize(1280, 900));

    // Holds the app data directory given to prepareDevicePagesProcess for the whole run.
    QTemporaryDir _appData;
    // Started once in initTestCase; only the companion-line case signs in against it.
    CrmServerProcess _crm;
};

void DevicesTest::initTestCase()
{
    QVERIFY(prepareDevicePagesProcess(_appData));
    // On failure the server's own output becomes the message.
    QVERIFY2(_crm.start(), _crm.output().constData());
}

void DevicesTest::init()
{
    signOutLocally();
}

void DevicesTest::cleanup()
{
    // A PhoneRig restores the default back-end when its case ends, but the scan it started may
    // still be running; waiting up to 20 s keeps it out of the next case.
    waitFor([] { return !HardwareRuns::instance().isScanning(); }, 20000);
}

// The spy is connected before showActive so a scan that ends while the window is being shown is
// still counted. A view that is not scanning once shown is returned at once. Otherwise this waits
// up to 20 s for scanned and returns nullptr on timeout, which is why every caller does
// QVERIFY(view).
std::unique_ptr<DevicesView> DevicesTest::open(const QSize &size)
{
    auto view = std::make_unique<DevicesView>();
    QSignalSpy scanned(view.get(), &DevicesView::scanned);
    showActive(view.get(), size);
    if (!view->isScanning() || waitFor([&] { return !scanned.isEmpty(); }, 20000)) {
        settle();
        return view;
    }
    return nullptr;
}

// Three rigs, each paired with the link states and adapter badge it should produce.
void DevicesTest::cardsFollowTheLinks_data()
{
    QTest::addColumn<QString>("rig");
    QTest::addColumn<bool>("bluetoothLinked");
    QTest::addColumn<bool>("usbLinked");
    QTest::addColumn<QString>("adapterBadge");
    QTest::newRow("usb and bluetooth") << "usb+bt" << true << true << "OPERATIONAL";
    QTest::newRow("bluetooth paired, disconnected")
        << "bt-paired" << false << false << "OPERATIONAL";
    QTest::newRow("adapter off") << "adapter-off" << false << false << "DISABLED";
}

void DevicesTest::cardsFollowTheLinks()
{
    QFETCH(QString, rig);
    QFETCH(bool, bluetoothLinked);
    QFETCH(bool, usbLinked);
    QFETCH(QString, adapterBadge);
    PhoneRig phones;
    if (rig == "usb+bt") {
        phones.usbPhone("Pixel_8", "77", "Jio 4G");
        phones.bluetoothPhone("Galaxy S23", true);
    } else if (rig == "bt-paired") {
        phones.bluetoothPhone("Galaxy S23", false);
    } else {
        // For the adapter-off row only bluetoothctl exists: show reports Powered: no, and the "*"
        // rule answers every other command with exit 0 and no output.
        phones.tools().install(QStringLiteral("bluetoothctl"));
        phones.tools().rule(QStringLiteral("bluetoothctl"), QStringLiteral("show"), 0,
            "Controller 00:1A:7D:DA:71:13 (public)\n\tName: hci0\n\tPowered: no\n");
        phones.tools().rule(QStringLiteral("bluetoothctl"), QStringLiteral("*"), 0);
    }
    auto view = open();
    QVERIFY(view);

    auto *badge = findByName<Pill>(view.get(), "adapterBadge");
    QCOMPARE(badge->text(), adapterBadge);
    // Colour and icon hinge only on whether the badge reads OPERATIONAL; DISABLED is the only
    // other value these rows use.
    const bool on = adapterBadge == "OPERATIONAL";
    QCOMPARE(badge->colour(), theme::color(on ? theme::green500 : theme::red500));
    QCOMPARE(findByName<IconLabel>(view.get(), "adapterIcon")->icon(),
        on ? Icon::Bluetooth : Icon::BluetoothDisabled);
    QCOMPARE(labelText(view.get(), "adapterName"), QStringLiteral("Bluetooth Adapter (BlueZ)"));
    QCOMPARE(labelText(view.get(), "adapterLine"), linuxWording().bluetoothServiceLine);

    QWidget *bluetooth = findByName(view.get(), "bluetoothLinkCard");
    QWidget *usb = findByName(view.get(), "usbLinkCard");
    // The count is 1 or 0 here because each rig links at most one phone.
    QCOMPARE(findByName<Pill>(bluetooth, "bluetoothLinkBadge")->text(),
        bluetoothLinked ? QStringLiteral("1 Connected") : QStringLiteral("0 Connected"));
    QCOMPARE(findByName<Pill>(bluetooth, "bluetoothLinkBadge")->colour(),
        theme::color(bluetoothLinked ? theme::green500 : theme::slate500));
    QCOMPARE(findByName<Pill>(usb, "usbLinkBadge")->text(),
        usbLinked ? QStringLiteral("1 Connected") : QStringLiteral("0 Connected"));
    if (bluetoothLinked) {
        QCOMPARE(labelText(bluetooth, "bluetoothPhoneName"), QStringLiteral("Galaxy S23"));
        // The expected 72% matches the default battery argument of bluetoothPhone, "0x48 (72)".
        QCOMPARE(labelText(bluetooth, "bluetoothPhoneLine"),
            QStringLiteral("Cellular SIM Link (Bluetooth HFP) • Battery: 72%"));
        QCOMPARE(chipsOf(bluetooth),
            (QStringList { "Hands-Free HFP Audio", "Cellular SIM Voice", "AT Modem Serial",
                "Microphone & Speaker Link" }));
    } else {
        // A paired phone that is not connected shows the not-linked panel.
        QCOMPARE(labelText(bluetooth, "bluetoothEmptyTitle"),
            QStringLiteral("No Bluetooth smartphone linked"));
        QCOMPARE(shownText(findByName<QPushButton>(bluetooth, "bluetoothEmptyButton")),
            QStringLiteral("Pair Smartphone via Bluetooth"));
        QCOMPARE(labelText(bluetooth, "bluetoothEmptyLine"),
            QStringLiteral("Pair your smartphone in the desktop's Bluetooth settings (or with "
                           "bluetoothctl) to enable hands-free cellular calling."));
    }
    if (usbLinked) {
        QCOMPARE(labelText(usb, "usbPhoneName"), QStringLiteral("Pixel_8"));
        // The 77 and the carrier come from the usbPhone rules for dumpsys battery and
        // gsm.operator.alpha.
        QCOMPARE(labelText(usb, "usbPhoneLine"), QStringLiteral("Jio 4G • Battery: 77%"));
        QCOMPARE(chipsOf(usb),
            (QStringList { "Sub-Millisecond Intent Dialing", "Direct Telecom End-Call",
                "Zero Latency Link", "Automated Battery Telemetry" }));
    } else {
        QCOMPARE(labelText(usb, "usbEmptyTitle"), QStringLiteral("No USB Phone Detected"));
        QCOMPARE(shownText(findByName<QPushButton>(usb, "usbEmptyButton")),
            QStringLiteral("Scan for USB Phone"));
    }
    // Both cards share the row equally.
    QCOMPARE(bluetooth->width(), usb->width());
    // clippedTexts lists every text that does not fit its widget; joined, they become the failure
    // message.
    QVERIFY2(clippedTexts(view.get()).isEmpty(), qPrintable(clippedTexts(view.get()).join('\n')));
    // Makes the data tag usable in a file name: "bluetooth paired, disconnected" becomes
    // "bluetooth_paired_disconnected" once spaces turn into underscores and the comma is removed.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').remove(',');
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("devices_%1_1280").arg(tag)).isEmpty());
    // The narrower window is checked after settle() so that the relayout is finished first.
    view->resize(1000, 900);
    settle();
    QVERIFY2(clippedTexts(view.get()).isEmpty(), qPrintable(clippedTexts(view.get()).join('\n')));
    // The page fits a 1000-pixel window without sideways scrolling.
    for (const QScrollArea *area : view->findChildren<QScrollArea *>())
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("devices_%1_1000").arg(tag)).isEmpty());
}

// The view is built directly rather than through open(), because open() waits for the scan to
// finish and the spinner must be caught while the scan is still running.
void DevicesTest::scanShowsOnlyTheSpinner()
{
    PhoneRig phones;
    phones.tools().install(QStringLiteral("bluetoothctl"));
    phones.tools().rule(QStringLiteral("bluetoothctl"), QStringLiteral("*"), 0, {}, {}, 400);
    auto view = std::make_unique<DevicesView>();
    QSignalSpy scanned(view.get(), &DevicesView::scanned);
    showActive(view.get());
    QVERIFY(view->isScanning());
    QVERIFY(isShown(findByName(view.get(), "devicesSpinner")));
    // findByName returning null shows the add button does not exist during the scan at all, not
    // merely that it is hidden.
    QVERIFY(!findByName(view.get(), "addBluetoothButton"));
    QVERIFY(waitFor([&] { return !scanned.isEmpty(); }, 20000));
    QVERIFY(!isShown(findByName(view.get(), "devicesSpinner")));
    QVERIFY(isShown(findByName(view.get(), "addBluetoothButton")));
}

void DevicesTest::companionLineNamesTheAgent()
{
    // No one is signed in yet because init signed out, so the line reads "Not signed in".
    auto signedOut = open();
    QVERIFY(signedOut);
    QVERIFY(labelText(signedOut.get(), "companionLine")
                .startsWith(QStringLiteral("Agent Account: Not signed in • Secure local")));
    // The signed-out view is destroyed before signing in so the second view is built under the new
    // session.
    signedOut.reset();

    QVERIFY(signInFresh(
        _crm.baseUrl(), QStringLiteral("agent@tavro.test"), CrmServerProcess::demoPassword()));
    auto view = open();
    QVERIFY(view);
    QCOMPARE(labelText(view.get(), "companionLine"),
        QStringLiteral("Agent Account: agent@tavro.test • Secure local companion synchronization "
                       "for call logs, recording reconciliation, and phone notifications."));
    // The toast shows the server base URL with a trailing slash and stays for 4000 ms.
    click(findByName<QPushButton>(view.get(), "syncHubButton"));
    Toast *toast = Toast::find(view.get());
    QVERIFY(toast);
    QCOMPARE(toast->text(),
        QStringLiteral("Mobile companion auto-sync active on %1/").arg(_crm.baseUrl()));
    QCOMPARE(toast->duration(), 4000);
}

void DevicesTest::syncWithoutAdbWarns()
{
    // The rig installs no tools, and the SDK variables were cleared at start-up, so the adb lookup
    // finds nothing.
    PhoneRig phones; // no adb anywhere
    auto view = open();
    QVERIFY(view);
    auto *sync = findByName<BusyButton>(view.get(), "syncRecordingsButton");
    click(sync);
    // Once syncing stops, the button must be enabled again and show its idle label, and the
    // failure must appear as an amber toast.
    QVERIFY(waitFor([&] { return !view->isSyncing(); }, 15000));
    QVERIFY(sync->isEnabled());
    QCOMPARE(shownText(sync), QStringLiteral("Sync Recordings from Phone (USB)"));
    Toast *toast = Toast::find(view.get());
    QVERIFY(toast);
    QCOMPARE(toast->text(), QStringLiteral("Android ADB bridge tool not found on workstation."));
    QCOMPARE(toast->colour(), theme::color(theme::toastAmber));
}

void DevicesTest::pickedAudioFileIsNamed()
{
    PhoneRig phones;
    auto view = open();
    QVERIFY(view);
    // No file chosen (no picker answers here): no toast.
    click(findByName<QPushButton>(view.get(), "browseAudioButton"));
    // Half a second gives any toast time to show before the test checks that none is visible.
    QTest::qWait(500);
    QVERIFY(!Toast::find(view.get()) || !Toast::find(view.get())->isVisible());

    // The toast names only the file's name, not the rig directory it sits in.
    const QString path = phones.tools().root() + QStringLiteral("/call_2024-05-01.m4a");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    // Makes the next browse come back with this path, as if it had been picked in a file dialog.
    LocalHardwareService::instance().setNextPickedFile(path);
    click(findByName<QPushButton>(view.get(), "browseAudioButton"));
    QVERIFY(
        waitFor([&] { return Toast::find(view.get()) && Toast::find(view.get())->isVisible(); }));
    QCOMPARE(Toast::find(view.get())->text(),
        QStringLiteral(
            "✓ Selected: call_2024-05-01.m4a. Go to Call History to assign to any call."));
    QCOMPARE(Toast::find(view.get())->colour(), theme::color(theme::toastGreen));
}

void DevicesTest::windowsSettingsLaunchesThenRescans()
{
    // No PhoneRig here, so the default back-end runs in test mode.
    auto view = open();
    QVERIFY(view);
    auto *settings = findByName<BusyButton>(view.get(), "windowsSettingsButton");
    QSignalSpy scanned(view.get(), &DevicesView::scanned);
    QElapsedTimer clock;
    clock.start();
    click(settings);
    // These states are checked straight after the click with no waiting, so the view must switch
    // to them synchronously: the label and accessible name both read "Launching...", and the
    // button is disabled and busy.
    QVERIFY(view->isOpeningSettings());
    QCOMPARE(shownText(settings), QStringLiteral("Launching..."));
    QCOMPARE(settings->accessibleName(), QStringLiteral("Launching..."));
    QVERIFY(!settings->isEnabled());
    QVERIFY(settings->isBusy());
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("devices_windows_settings_launching"))
                 .isEmpty());
    // Two seconds for the settings page to come up, then a fresh scan.
    QVERIFY(waitFor([&] { return !scanned.isEmpty(); }, 10000));
    // 1900 rather than 2000 leaves room for timer slack around the two-second delay.
    QVERIFY(clock.elapsed() >= 1900);
    QVERIFY(!view->isOpeningSettings());
    // The button is looked up again after the rescan rather than reusing the earlier pointer.
    settings = findByName<BusyButton>(view.get(), "windowsSettingsButton");
    QCOMPARE(shownText(settings), QStringLiteral("Bluetooth Settings"));
    QVERIFY(settings->isEnabled());
}

void DevicesTest::aMissingBluetoothToolIsSaid()
{
    // The Linux back-end with no bluetoothctl: the radio is neither operational nor disabled.
    PhoneRig phones;
    // With no tools installed, the badge must read NOT INSTALLED in slate, and the same install
    // hint must appear in both the adapter line and the Bluetooth card.
    auto view = open();
    QVERIFY(view);
    auto *badge = findByName<Pill>(view.get(), "adapterBadge");
    QCOMPARE(badge->text(), QStringLiteral("NOT INSTALLED"));
    QCOMPARE(badge->colour(), theme::color(theme::slate500));
    QCOMPARE(findByName<IconLabel>(view.get(), "adapterIcon")->icon(), Icon::BluetoothDisabled);
    QCOMPARE(labelText(view.get(), "adapterName"),
        QStringLiteral("Bluetooth tool missing (bluetoothctl)"));
    const QString hint = QStringLiteral(
        "Install the bluez package (bluetoothctl) to see and pair Bluetooth phones.");
    QCOMPARE(labelText(view.get(), "adapterLine"), hint);
    QWidget *bluetooth = findByName(view.get(), "bluetoothLinkCard");
    QCOMPARE(labelText(bluetooth, "bluetoothEmptyLine"), hint);
    // The rig recorded no tool run at all, so an absent bluetoothctl is never invoked.
    QVERIFY(phones.tools().calls().isEmpty());
    QVERIFY2(clippedTexts(view.get()).isEmpty(), qPrintable(clippedTexts(view.get()).join('\n')));
    QVERIFY(!saveScreenshot(view.get(), QStringLiteral("devices_no_bluetoothctl")).isEmpty());
}

void DevicesTest::windowsBackEndKeepsItsWording()
{
    // Test mode answers alike on every back-end; the words are the Windows back-end's own.
    LocalHardwareService::instance().setBackend(std::make_shared<WindowsTools>());
    // The guard puts the default back-end back even when a QCOMPARE below returns early.
    const auto restore = qScopeGuard(
        [] { LocalHardwareService::instance().setBackend(createDefaultHardwareBackend()); });
    auto view = open();
    QVERIFY(view);
    QCOMPARE(labelText(view.get(), "adapterLine"),
        QStringLiteral("Windows Bluetooth Radio & Hands-Free Audio Service (BthHFSrv) running on "
                       "host workstation."));
    // This back-end's label differs from the "Bluetooth Settings" that the default back-end shows
    // after a rescan.
    QCOMPARE(shownText(findByName<BusyButton>(view.get(), "windowsSettingsButton")),
        QStringLiteral("Windows Settings"));
    QCOMPARE(findByName<Pill>(view.get(), "adapterBadge")->text(), QStringLiteral("OPERATIONAL"));
}

QTEST_MAIN(DevicesTest)
#include "devices_test.moc"
