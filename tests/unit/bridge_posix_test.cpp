// The Linux back-end: adb lookup, AT commands written to a real pty (socat), bluetoothctl, pactl
// and sysfs readings, the registered file dialog, and Debian's adb with no phone attached.

#include "bridge_test_support.h"
#include "core/base/debug_log.h"
#include "core/bridge/file_picker.h"
#include "core/bridge/platform/posix_tools.h"
#include "stand_in_tools.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <fcntl.h>
#include <unistd.h>

using namespace tavro;
using namespace tavro::testing;

namespace {

LocalHardwareService &service()
{
    return LocalHardwareService::instance();
}

// A socat pty pair: the bridge writes to port(), the test reads what arrives at the other end.
class PtyPair {
public:
    // Starts socat with two raw, non-echoing ptys linked into folder, then polls every 10 ms for
    // up to 5 s until both links exist. If socat never makes a link, the matching open below fails
    // and leaves its descriptor at -1, which isReady() reports. Both ends open non-blocking so
    // received() can poll without hanging.
    explicit PtyPair(const QString &folder)
        : _port(folder + QStringLiteral("/ttyBridge")), _peer(folder + QStringLiteral("/ttyPeer"))
    {
        _socat.start(
            QStandardPaths::findExecutable(QStringLiteral("socat"), { QStringLiteral("/usr/bin") }),
            { QStringLiteral("pty,raw,echo=0,link=") + _port,
                QStringLiteral("pty,raw,echo=0,link=") + _peer });
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && !(QFile::exists(_port) && QFile::exists(_peer)))
            QTest::qWait(10);
        // Holding the bridge's end open keeps socat alive when the bridge closes the port.
        _holdFd = ::open(QFile::encodeName(_port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // Read-only: the test only reads what the bridge wrote to the other end of the pair.
        _peerFd = ::open(QFile::encodeName(_peer).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    }
    // Closes the held descriptors before killing socat, then waits up to 3 s for it to exit, so
    // the pty links are gone before cleanup() deletes the temp root they live in.
    ~PtyPair()
    {
        if (_holdFd >= 0)
            ::close(_holdFd);
        if (_peerFd >= 0)
            ::close(_peerFd);
        _socat.kill();
        _socat.waitForFinished(3000);
    }
    // Tests QVERIFY this before pointing the bridge at port(), so a missing socat or a link that
    // never appeared fails the row instead of stalling it.
    bool isReady() const { return _holdFd >= 0 && _peerFd >= 0; }
    QString port() const { return _port; }

    // Everything that arrived, waiting up to `expected` bytes or a short quiet spell.
    QByteArray received(qsizetype expected = 0)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        // With expected > 0 the loop runs for up to 3000 ms but stops at the first empty read once
        // at least expected bytes are in. With expected 0 it always spends the full 200 ms
        // collecting, so an empty result means nothing arrived in that spell. Example: expected 4
        // with "ATA\r" arriving in one read ends on the next empty read.
        while (clock.elapsed() < (expected > 0 ? 3000 : 200)) {
            char buffer[256];
            // A non-blocking read with nothing waiting returns -1, which falls through to the wait
            // branch just like a 0 return.
            const ssize_t n = ::read(_peerFd, buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, n);
            else if (expected > 0 && bytes.size() >= expected)
                break;
            else
                QTest::qWait(5);
        }
        return bytes;
    }

private:
    QString _port;
    QString _peer;
    QProcess _socat;
    int _holdFd = -1;
    int _peerFd = -1;
};

// Records each title and filter it is asked with, and hands back whatever answer holds at that
// moment, so a test can script both a chosen file and a cancelled dialog (nullopt).
class CannedPicker : public FilePicker {
public:
    std::optional<QString> answer;
    QStringList asked;
    QCoro::Task<std::optional<QString>> pickFile(QString title, QString nameFilter) override
    {
        asked << title << nameFilter;
        co_return answer;
    }
};

} // namespace

class BridgePosixTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void adbLookupOrder_data();
    void adbLookupOrder();
    void atCommandsReachThePort_data();
    void atCommandsReachThePort();
    void onlyDialCharactersReachThePort_data();
    void onlyDialCharactersReachThePort();
    void firstPortThatOpensTakesTheCommand();
    void noPortMeansNoWrite();
    void bluetoothFromBluetoothctl_data();
    void bluetoothFromBluetoothctl();
    void adapterFromBluetoothctl_data();
    void adapterFromBluetoothctl();
    void aMissingBluetoothToolIsSaidOnce();
    void usbPhoneFromSysfs();
    void audioEndpointsAndSelfTestProbes();
    void pickerGoesThroughTheRegisteredDialog();
    void realAdbWithoutPhone();

private:
    std::unique_ptr<StandInTools> _tools;
    // Its recorded keys are compared in noPortMeansNoWrite.
    std::unique_ptr<KeyRecorder> _keys;
    std::shared_ptr<PosixTools> _posix;
    // HOME as it was before init() redirected it, restored in cleanup().
    QByteArray _home;
};

void BridgePosixTest::init()
{
    qunsetenv(LocalHardwareService::kTestModeVariable);
    _tools = std::make_unique<StandInTools>();
    _home = qgetenv("HOME");
    QDir().mkpath(_tools->root() + QStringLiteral("/home"));
    // HOME points into the temp root, so the home-SDK adb path
    // ($HOME/Android/Sdk/platform-tools/adb) names a file the test controls and a developer's own
    // SDK is never found.
    qputenv("HOME", (_tools->root() + QStringLiteral("/home")).toUtf8());
    // Removed so that only rows which set ANDROID_HOME themselves exercise the SDK lookup.
    qunsetenv("ANDROID_HOME");
    _keys = std::make_unique<KeyRecorder>();
    _posix = std::make_shared<PosixTools>();
    // With system ports off, only paths given to setExtraSerialPorts are candidates, so the
    // machine's real serial devices never receive AT commands.
    _posix->setSystemSerialPorts(false);
    // Moves the sysfs root so usbPhoneFromSysfs can build fake USB device folders under the temp
    // root.
    _posix->setSysfsRoot(_tools->root() + QStringLiteral("/sys"));
    // The back-end is handed over only after it is fully configured, and old debug lines are then
    // cleared so tests that read recentDebugLines see only their own output.
    service().setBackend(_posix);
    clearRecentDebugLines();
}

void BridgePosixTest::cleanup()
{
    service().setBackend(nullptr);
    FilePicker::setCurrent(nullptr);
    _posix.reset();
    _keys.reset();
    qputenv("HOME", _home);
    qunsetenv("ANDROID_HOME");
    _tools.reset();
}

void BridgePosixTest::adbLookupOrder_data()
{
    QTest::addColumn<QStringList>("installed"); // sdk, home, path
    QTest::addColumn<QString>("expected");
    QTest::newRow("ANDROID_HOME first") << QStringList { "sdk", "home", "path" } << "sdk";
    QTest::newRow("then the home SDK") << QStringList { "home", "path" } << "home";
    QTest::newRow("then PATH") << QStringList { "path" } << "path";
    // "sdk-plain" leaves an empty, non-executable file at the SDK path, so the lookup must pass
    // over it and return the bin-directory copy.
    QTest::newRow("not executable is skipped") << QStringList { "sdk-plain", "path" } << "path";
    QTest::newRow("none") << QStringList {} << "";
}

void BridgePosixTest::adbLookupOrder()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, expected);
    const QString sdk = _tools->root() + QStringLiteral("/sdk");
    // ANDROID_HOME is set in every row, including "none", so an SDK directory with nothing usable
    // in it is also shown to be passed over.
    qputenv("ANDROID_HOME", sdk.toUtf8());
    const QMap<QString, QString> paths { { "sdk", sdk + QStringLiteral("/platform-tools/adb") },
        { "home", QString::fromUtf8(qgetenv("HOME")) + "/Android/Sdk/platform-tools/adb" },
        { "path", _tools->binDir() + QStringLiteral("/adb") } };
    for (const QString &where : installed) {
        if (where == u"sdk-plain") {
            QDir().mkpath(sdk + QStringLiteral("/platform-tools"));
            QFile plain(paths["sdk"]);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else {
            _tools->installAt(paths[where]);
        }
    }
    const std::optional<QString> adb = QCoro::waitFor(service().getAdbPath());
    // An empty expected means no adb at all; the nullopt result becomes an empty string through
    // value_or.
    QCOMPARE(adb.value_or(QString()), expected.isEmpty() ? QString() : paths[expected]);
    // A found path must also be absolute, not just equal to the installed file's path.
    if (adb)
        QVERIFY(QFileInfo(*adb).isAbsolute());
}

void BridgePosixTest::atCommandsReachThePort_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("bytes");
    // The number "+91 (98765) 43210" goes out as ATD+919876543210;\r: spaces and parentheses
    // dropped, then a semicolon and a carriage return.
    QTest::newRow("dial") << "dial" << QByteArray("ATD+919876543210;\r");
    QTest::newRow("answer") << "answer" << QByteArray("ATA\r");
    // Ending a call writes three commands in this order, each ended by \r, all to the same port.
    QTest::newRow("end") << "end" << QByteArray("AT+CHUP\rATH\rAT+CHLD=1\r");
    QTest::newRow("dtmf pound") << "dtmf" << QByteArray("AT+VTS=#;\r");
    QTest::newRow("hold") << "hold" << QByteArray("AT+CHLD=2\r");
    QTest::newRow("resume") << "resume" << QByteArray("AT+CHLD=1\r");
    QTest::newRow("mute") << "mute" << QByteArray("AT+CMUT=1\r");
    QTest::newRow("unmute") << "unmute" << QByteArray("AT+CMUT=0\r");
}

void BridgePosixTest::atCommandsReachThePort()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, bytes);
    PtyPair pty(_tools->root());
    QVERIFY(pty.isReady());
    _posix->setExtraSerialPorts({ pty.port() });

    if (operation == u"dial") {
        const QVariantMap result = QCoro::waitFor(
            service().dialHardware(QStringLiteral("usb"), QStringLiteral("+91 (98765) 43210")));
        // The dial is asked for over "usb", yet the result is expected to report mode "bluetooth"
        // once an AT port took the command.
        QCOMPARE(result.value("mode").toString(), QStringLiteral("bluetooth"));
    } else if (operation == u"answer") {
        QVERIFY(QCoro::waitFor(service().answerHardwareCall()));
    } else if (operation == u"end") {
        QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    } else if (operation == u"dtmf") {
        QVERIFY(QCoro::waitFor(service().sendHardwareDtmf(QStringLiteral("#"))));
    } else if (operation == u"hold" || operation == u"resume") {
        QVERIFY(QCoro::waitFor(service().toggleHold(operation == u"hold")));
    } else {
        QVERIFY(QCoro::waitFor(service().toggleMute(operation == u"mute")));
    }
    // received() waits for exactly the expected length, so a missing last byte times out and an
    // unexpected extra command shows up in the comparison.
    QCOMPARE(pty.received(bytes.size()), bytes);
}

void BridgePosixTest::onlyDialCharactersReachThePort_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("bytes");
    // In these rows only digits and + survive from the number: "123\rATH\r+9" keeps 1,2,3,+,9 and
    // sends ATD123+9;\r, so an embedded \r or semicolon can never end the dial and start another
    // command.
    QTest::newRow("carriage return") << "123\rATH\r+9" << QByteArray("ATD123+9;\r");
    QTest::newRow("semicolon and AT") << "55;AT+CFUN=0" << QByteArray("ATD55+0;\r");
    QTest::newRow("shell") << "$(reboot)`id`|&7" << QByteArray("ATD7;\r");
    QTest::newRow("quotes newline") << "'1'\"2\"\n3" << QByteArray("ATD123;\r");
    // The explicit length of 3 keeps the NUL inside the QString instead of ending it; only 4 and 5
    // reach the port.
    QTest::newRow("nul") << QString::fromUtf16(u"4\u0000"
                                               u"5",
        3) << QByteArray("ATD45;\r");
    // Nothing dialable is left, so the expected bytes are empty: received(0) listens for the full
    // 200 ms and nothing may arrive.
    QTest::newRow("nothing left") << "abc;{ESC}%X%" << QByteArray();
}

void BridgePosixTest::onlyDialCharactersReachThePort()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, bytes);
    PtyPair pty(_tools->root());
    QVERIFY(pty.isReady());
    _posix->setExtraSerialPorts({ pty.port() });
    // The dial result is ignored here; only the bytes on the port are checked.
    QCoro::waitFor(service().dialHardware(QStringLiteral("bluetooth"), number));
    QCOMPARE(pty.received(bytes.size()), bytes);
}

void BridgePosixTest::firstPortThatOpensTakesTheCommand()
{
    PtyPair pty(_tools->root());
    QVERIFY(pty.isReady());
    // The first candidate does not exist, so the write has to fall through to the pty; the size of
    // 2 shows both extra ports count while system ports are off.
    _posix->setExtraSerialPorts({ _tools->root() + QStringLiteral("/no-such-port"), pty.port() });
    QCOMPARE(_posix->serialPortCandidates().size(), 2);
    QVERIFY(QCoro::waitFor(_posix->writeAtCommand(QStringLiteral("ATA"))));
    QCOMPARE(pty.received(4), QByteArray("ATA\r"));
}

void BridgePosixTest::noPortMeansNoWrite()
{
    // The only candidate cannot be opened, so writeAtCommand must report false.
    _posix->setExtraSerialPorts({ _tools->root() + QStringLiteral("/no-such-port") });
    QVERIFY(!QCoro::waitFor(_posix->writeAtCommand(QStringLiteral("ATA"))));
    const QVariantMap result
        = QCoro::waitFor(service().dialHardware(QStringLiteral("companion"), QStringLiteral("5")));
    QCOMPARE(result.value("mode").toString(), QStringLiteral("companion"));
    QVERIFY(QCoro::waitFor(service().endHardwareCall()));
    // With no AT port, the companion dial and the end call still succeed, and the recorder must
    // hold exactly these three key codes in this order.
    QCOMPARE(_keys->keys, (QList<quint8> { 27, 178, 179 }));
}

void BridgePosixTest::bluetoothFromBluetoothctl_data()
{
    QTest::addColumn<QByteArray>("paired");
    QTest::addColumn<QByteArray>("infoA");
    QTest::addColumn<QByteArray>("infoB");
    QTest::addColumn<QByteArray>("connected");
    QTest::addColumn<QString>("name"); // empty: null
    QTest::addColumn<bool>("isConnected");
    QTest::addColumn<bool>("handsFree");
    QTest::addColumn<QString>("battery");

    // Two paired devices; the info rules below answer per address, 11:… with infoA and 22:… with
    // infoB.
    const QByteArray both = "Device 11:11:11:11:11:11 Car Kit\nDevice 22:22:22:22:22:22 Pixel 7\n";
    const QByteArray carKit = "\tName: Car Kit\n\tPaired: yes\n\tConnected: no\n";
    const QByteArray pixelOn
        = "\tName: Pixel 7\n\tPaired: yes\n\tConnected: yes\n"
          "\tUUID: Handsfree Audio Gateway (0000111f-0000-1000-8000-00805f9b34fb)\n"
          "\tBattery Percentage: 0x48 (72)\n";
    const QByteArray pixelOff = "\tName: Pixel 7\n\tPaired: yes\n\tConnected: no\n";
    // The connected Pixel 7 is preferred even though the Car Kit comes first in the paired list;
    // its info carries a hands-free UUID and "Battery Percentage: 0x48 (72)", and the row expects
    // battery "72%".
    QTest::newRow("connected phone preferred")
        << both << carKit << pixelOn << QByteArray("Device 22:22:22:22:22:22 Pixel 7\n")
        << "Pixel 7" << true << true << "72%";
    // With nothing from "devices Connected", the first paired device, the Car Kit, is expected,
    // reported disconnected, without hands-free audio and without battery, which value_or shows as
    // "-".
    QTest::newRow("first paired when none connected")
        << both << carKit << pixelOff << QByteArray() << "Car Kit" << false << false << "-";
    // An empty name means detection must return nullopt.
    QTest::newRow("no paired device") << QByteArray() << QByteArray() << QByteArray()
                                      << QByteArray() << "" << false << false << "-";
}

void BridgePosixTest::bluetoothFromBluetoothctl()
{
    QFETCH(QByteArray, paired);
    QFETCH(QByteArray, infoA);
    QFETCH(QByteArray, infoB);
    QFETCH(QByteArray, connected);
    QFETCH(QString, name);
    QFETCH(bool, isConnected);
    QFETCH(bool, handsFree);
    QFETCH(QString, battery);
    const QString tool = QStringLiteral("bluetoothctl");
    _tools->install(tool);
    _tools->rule(tool, QStringLiteral("devices Paired"), 0, paired);
    _tools->rule(tool, QStringLiteral("devices Connected"), 0, connected);
    _tools->rule(tool, QStringLiteral("info 11:11:11:11:11:11"), 0, infoA);
    _tools->rule(tool, QStringLiteral("info 22:22:22:22:22:22"), 0, infoB);
    const auto phone = QCoro::waitFor(service().detectBluetoothPhone());
    QCOMPARE(phone.has_value(), !name.isEmpty());
    if (!phone)
        return;
    QCOMPARE(phone->name(), name);
    QCOMPARE(phone->isConnected(), isConnected);
    QCOMPARE(phone->hasHandsFreeAudio(), handsFree);
    QCOMPARE(phone->battery().value_or(QStringLiteral("-")), battery);
}

void BridgePosixTest::adapterFromBluetoothctl_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("show");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("adapterName");
    QTest::addColumn<QString>("status");
    // A controller header and a name line; each row appends its own Powered line.
    const QByteArray controller = "Controller 00:1A:7D:DA:71:13 (public)\n\tName: laptop\n";
    QTest::newRow("powered") << true << 0 << controller + "\tPowered: yes\n"
                             << true << true << "Bluetooth Adapter (BlueZ)"
                             << "Running";
    QTest::newRow("off") << true << 0 << controller + "\tPowered: no\n"
                         << true << false << "Bluetooth Adapter (BlueZ)"
                         << "Disabled";
    // Both ways of having no controller, the message with exit code 1 and empty output with exit
    // code 0, must give the same "Not found" state.
    QTest::newRow("no controller, exit 1")
        << true << 1 << QByteArray("No default controller available\n") << false << false
        << "No Bluetooth adapter"
        << "Not found";
    QTest::newRow("no controller, exit 0")
        << true << 0 << QByteArray() << false << false << "No Bluetooth adapter"
        << "Not found";
    // Exit code 1 with any other output is expected as available and enabled, under the name
    // "Bluetooth Host Radio" with status "Active".
    QTest::newRow("bluetoothctl fails otherwise")
        << true << 1 << QByteArray("Failed\n") << true << true << "Bluetooth Host Radio"
        << "Active";
    QTest::newRow("no bluetoothctl")
        << false << 0 << QByteArray() << false << false << "Bluetooth tool missing (bluetoothctl)"
        << "Not installed";
}

void BridgePosixTest::adapterFromBluetoothctl()
{
    QFETCH(bool, installed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, show);
    if (installed)
        _tools->install(QStringLiteral("bluetoothctl"));
    // The rule is registered even when bluetoothctl is not installed; in that row it must never be
    // reached.
    _tools->rule(QStringLiteral("bluetoothctl"), QStringLiteral("show"), exitCode, show);
    const QVariantMap state = QCoro::waitFor(service().checkBluetoothAdapterState());
    // Exactly these four keys, nothing more.
    QCOMPARE(state.size(), 4);
    QTEST(state.value("available").toBool(), "available");
    QTEST(state.value("enabled").toBool(), "enabled");
    QTEST(state.value("adapterName").toString(), "adapterName");
    QTEST(state.value("status").toString(), "status");
}

void BridgePosixTest::aMissingBluetoothToolIsSaidOnce()
{
    // The shell and the console ask every few seconds: one line, then quiet, and nothing run.
    clearRecentDebugLines();
    // bluetoothctl is not installed in this test, so each of the three detections returns nullopt,
    // but only one debug line may be logged.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!QCoro::waitFor(service().detectBluetoothPhone()));
    QCOMPARE(recentDebugLines(),
        QStringList {
            QStringLiteral("Local Bluetooth detection error: bluetoothctl is not installed") });
    QVERIFY(_tools->calls().isEmpty());
}

void BridgePosixTest::usbPhoneFromSysfs()
{
    // Fake USB devices live in the sysfs root set in init(); each gets idVendor with a trailing
    // newline, plus manufacturer and product.
    const QString devices = _tools->root() + QStringLiteral("/sys/bus/usb/devices/");
    const auto device = [&](const QString &id, const QByteArray &vendor,
                            const QByteArray &manufacturer, const QByteArray &product) {
        QDir().mkpath(devices + id);
        QFile v(devices + id + QStringLiteral("/idVendor"));
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write(vendor + '\n');
        QFile m(devices + id + QStringLiteral("/manufacturer"));
        QVERIFY(m.open(QIODevice::WriteOnly));
        m.write(manufacturer);
        QFile p(devices + id + QStringLiteral("/product"));
        QVERIFY(p.open(QIODevice::WriteOnly));
        p.write(product);
    };
    // A device with only this vendor id present must not be reported as a phone.
    device(QStringLiteral("1-1"), "1d6b", "Linux Foundation", "2.0 root hub");
    QVERIFY(!QCoro::waitFor(service().detectUsbDevice()));
    // This vendor id is written in upper case; detection must still report a phone named from
    // manufacturer plus product, "Google Pixel 7", with battery "USB Cable Active".
    device(QStringLiteral("1-2"), "18D1", "Google", "Pixel 7");
    auto phone = QCoro::waitFor(service().detectUsbDevice());
    QVERIFY(phone);
    QCOMPARE(phone->name(), QStringLiteral("Google Pixel 7"));
    QCOMPARE(phone->battery().value_or(QString()), QStringLiteral("USB Cable Active"));
    // Removing 1-2 leaves 1-3 as the only candidate, whose name is expected as a fixed "Samsung
    // Galaxy Phone (USB)" rather than manufacturer plus product.
    QDir(devices + QStringLiteral("1-2")).removeRecursively();
    device(QStringLiteral("1-3"), "04e8", "SAMSUNG", "SAMSUNG_Android Composite");
    phone = QCoro::waitFor(service().detectUsbDevice());
    QVERIFY(phone);
    QCOMPARE(phone->name(), QStringLiteral("Samsung Galaxy Phone (USB)"));
}

void BridgePosixTest::audioEndpointsAndSelfTestProbes()
{
    _tools->install(QStringLiteral("pactl"));
    _tools->rule(QStringLiteral("pactl"), QStringLiteral("list sinks"), 0,
        "Sink #0\n\tDescription: Built-in Audio Analog Stereo\n");
    _tools->rule(QStringLiteral("pactl"), QStringLiteral("list sources"), 0,
        "Source #0\n\tDescription: Monitor of Built-in Audio Analog Stereo\n"
        "Source #1\n\tDescription: Pixel 7 (Hands-Free)\n");
    // Only the sink and the second source come back, newline-joined with no trailing newline; the
    // "Monitor of" source is left out.
    const CommandResult endpoints = QCoro::waitFor(_posix->audioEndpointNames());
    QVERIFY(endpoints.succeeded());
    QCOMPARE(endpoints.standardOutput,
        QStringLiteral("Built-in Audio Analog Stereo\nPixel 7 (Hands-Free)"));

    // Without pactl the call must report an error rather than an empty success.
    QFile::remove(_tools->binDir() + QStringLiteral("/pactl"));
    QVERIFY(QCoro::waitFor(_posix->audioEndpointNames()).isError());

    // /dev/ttyA is listed twice yet counts once: both dialPipelineMarkers and serialPortCount
    // expect 2.
    _posix->setExtraSerialPorts(
        { QStringLiteral("/dev/ttyA"), QStringLiteral("/dev/ttyB"), QStringLiteral("/dev/ttyA") });
    // A tel scheme handler from xdg-mime is what TEL=True is expected to reflect.
    _tools->install(QStringLiteral("xdg-mime"));
    _tools->rule(QStringLiteral("xdg-mime"), QStringLiteral("x-scheme-handler/tel"), 0,
        "org.gnome.Calls.desktop\n");
    QCOMPARE(QCoro::waitFor(_posix->dialPipelineMarkers()).standardOutput,
        QStringLiteral("TEL=True\nPORTS=2\n"));
    QCOMPARE(
        QCoro::waitFor(_posix->serialPortCount()).standardOutput.trimmed(), QStringLiteral("2"));
}

void BridgePosixTest::pickerGoesThroughTheRegisteredDialog()
{
    // With no picker registered, picking must return nullopt and log a "pickLocalAudioFile error:
    // " line.
    QVERIFY(!QCoro::waitFor(service().pickLocalAudioFile()));
    QVERIFY(recentDebugLines().join(u'\n').contains(QStringLiteral("pickLocalAudioFile error: ")));

    auto picker = std::make_shared<CannedPicker>();
    FilePicker::setCurrent(picker);
    const QString file = _tools->root() + QStringLiteral("/attach.pdf");
    // The file is created so the picker's answer names a file that exists.
    QFile(file).open(QIODevice::WriteOnly);
    picker->answer = file;
    QCOMPARE(QCoro::waitFor(service().pickTriggerFile()), std::optional<QString>(file));
    // asked holds the title first, then the name filter.
    QCOMPARE(picker->asked.at(0),
        QStringLiteral("Select File to Trigger on Mobile Phone / WhatsApp Business"));
    QCOMPARE(picker->asked.at(1),
        QStringLiteral("Documents & Media (*.pdf *.doc *.docx *.xls *.xlsx *.csv *.jpg *.jpeg "
                       "*.png *.webp *.mp4 "
                       "*.zip);;All Files (*)"));
    // A reset answer stands for a cancelled dialog: nullopt comes back.
    picker->answer.reset();
    QVERIFY(!QCoro::waitFor(service().pickLocalAudioFile()));

    // The test hook answers once, and only with a file that exists.
    service().setNextPickedFile(file);
    QCOMPARE(QCoro::waitFor(service().pickLocalAudioFile()), std::optional<QString>(file));
    // A path that does not exist is refused even through the hook.
    service().setNextPickedFile(file + QStringLiteral(".gone"));
    QVERIFY(!QCoro::waitFor(service().pickLocalAudioFile()));
}

void BridgePosixTest::realAdbWithoutPhone()
{
    // Only these two directories are searched, so an adb elsewhere counts as not installed.
    const QString adb = QStandardPaths::findExecutable(QStringLiteral("adb"),
        { QStringLiteral("/usr/bin"), QStringLiteral("/usr/lib/android-sdk/platform-tools") });
    if (adb.isEmpty())
        QSKIP("Debian's adb is not installed");
    // A private server port and home, so a developer's own adb server is neither used nor stopped.
    QTcpServer probe;
    // Port 0 lets the system pick a free port; the probe is closed so the adb server can bind it.
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QByteArray port = QByteArray::number(probe.serverPort());
    probe.close();
    qputenv("ANDROID_ADB_SERVER_PORT", port);
    // ANDROID_HOME points at a folder whose platform-tools/adb is a link to the real binary, so
    // getAdbPath must find it through the SDK rule.
    qputenv("ANDROID_HOME", (_tools->root() + QStringLiteral("/real")).toUtf8());
    QDir().mkpath(_tools->root() + QStringLiteral("/real/platform-tools"));
    QVERIFY(QFile::link(adb, _tools->root() + QStringLiteral("/real/platform-tools/adb")));

    const std::optional<QString> found = QCoro::waitFor(service().getAdbPath());
    QCOMPARE(
        found, std::optional<QString>(_tools->root() + QStringLiteral("/real/platform-tools/adb")));
    // The server really starts and really lists no phone.
    QProcess devices;
    devices.start(*found, { QStringLiteral("devices") });
    // Allows up to 60 s for the command, which also starts the server.
    QVERIFY(devices.waitForFinished(60000));
    QCOMPARE(devices.exitCode(), 0);
    QVERIFY(devices.readAllStandardOutput().contains("List of devices attached"));
    // With no phone attached, USB detection returns nullopt; the last check confirms no ADB
    // detection error was logged along the way.
    QVERIFY(!QCoro::waitFor(service().detectUsbDevice()));
    const QVariantMap sync
        = QCoro::waitFor(service().syncRecordingsFromUsb(7, QStringLiteral("+91 98765 43210")));
    // The sync is expected to fail with this fixed message rather than attempt a transfer.
    QCOMPARE(sync.value("success"), QVariant(false));
    QCOMPARE(sync.value("message").toString(),
        QStringLiteral(
            "No USB debugging required. Call recordings are automatically uploaded directly by the "
            "Mobile App over the air."));
    const QVariantMap dial
        = QCoro::waitFor(service().dialHardware(QStringLiteral("companion"), QStringLiteral("5")));
    QCOMPARE(dial.value("mode").toString(), QStringLiteral("companion"));

    // kill-server runs while ANDROID_ADB_SERVER_PORT is still set, so it stops the private server
    // on that port, not a developer's own.
    QCOMPARE(QProcess::execute(adb, { QStringLiteral("kill-server") }), 0);
    qunsetenv("ANDROID_ADB_SERVER_PORT");
    QVERIFY(
        !recentDebugLines().join(u'\n').contains(QStringLiteral("Local ADB USB detection error")));
}

// Runs the tests with a non-GUI application object, which is enough for QProcess, QTest::qWait and
// QCoro::waitFor.
QTEST_GUILESS_MAIN(BridgePosixTest)
#include "bridge_posix_test.moc"
