/*
 * Gives the self-test probes fixed answers that a test edits before a run. Each public field holds
 * one probe's answer. Plain overrides return it through touch, and coroutine overrides return it
 * through later; both first append "probe:<name>" to the test's log, so the log records the order
 * in which the checks asked. wording and missingTool neither log nor throw, so no test can make
 * them fail. The bluetoothPhone and usbPhone factories give the default phones and let a row
 * rebuild one with a single field changed.
 */
#pragma once

// Canned answers for the self-test's probes: by default a workstation where everything works, so
// that a test changes only what it is about. Every probe call is logged; a probe named in
// `failing` throws, one named in `delaysMs` answers late.

#include "core/diagnostics/diagnostics_probes.h"

#include <QCoro/QCoroTimer>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <stdexcept>

namespace tavro::testing {

class CannedProbes : public DiagnosticsProbes {
public:
    // With false, the phone is paired but not connected, which the Bluetooth check and the dial
    // route both read as no phone at all.
    static LocalHardwareDevice bluetoothPhone(bool connected = true)
    {
        return LocalHardwareDevice(QStringLiteral("Pixel 8"), QStringLiteral("bluetooth"),
            connected, true, QStringLiteral("64%"),
            QStringLiteral("Cellular SIM Link (Bluetooth HFP)"));
    }
    // A std::nullopt battery makes the USB check show the device as Ready in place of a charge;
    // any other text is shown as it is.
    static LocalHardwareDevice usbPhone(std::optional<QString> battery = QStringLiteral("91%"))
    {
        return LocalHardwareDevice(QStringLiteral("SM_S918B"), QStringLiteral("usb"), true, false,
            std::move(battery), QStringLiteral("SIM 1 Ready"));
    }

    // The Windows wording unless a case is about another platform's.
    PlatformWording words = windowsWording();
    // Unset by default. When set, the matching check reports the tool as not installed and never
    // calls its probe.
    std::optional<QString> missingBluetoothTool;
    std::optional<QString> missingAudioTool;
    QString os = QStringLiteral("Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64");
    // The default reply has a success flag, a status of 200 and a data map carrying the host name.
    // Backend rows replace the whole map rather than single keys.
    QVariantMap pingReply { { QStringLiteral("success"), true },
        { QStringLiteral("statusCode"), 200 },
        { QStringLiteral("data"),
            QVariantMap { { QStringLiteral("host"), QStringLiteral("crm-node-3") } } } };
    QString baseUrl = QStringLiteral("https://crm.example.test");
    bool signedIn = true;
    std::optional<LocalHardwareDevice> bluetooth = bluetoothPhone();
    std::optional<QString> adbPath = QStringLiteral("/opt/android-sdk/platform-tools/adb");
    std::optional<LocalHardwareDevice> usb = usbPhone();
    // Each command answer is a successful run with exit code 0 and the given output; rows replace
    // it with a failing, timed-out or error result.
    CommandResult audio = CommandResult::fromText(0, QStringLiteral("Speakers\nHeadset Mic\n"));
    CommandResult dialMarkers = CommandResult::fromText(0, QStringLiteral("TEL=True\nPORTS=2\n"));
    CommandResult portCount = CommandResult::fromText(0, QStringLiteral("2\n"));
    bool syncEnabled = true;
    bool listening = true;
    bool keybd = true;

    QSet<QString> failing;
    QMap<QString, int> delaysMs;
    // The test owns this list and points the field at it, so the list must outlive every probe
    // call. While the field is null, calls go unlogged.
    QStringList *log = nullptr;

    PlatformWording wording() override { return words; }
    // Bluetooth has its own answer; every other facility shares the audio one.
    std::optional<QString> missingTool(HardwareFacility facility) override
    {
        return facility == HardwareFacility::Bluetooth ? missingBluetoothTool : missingAudioTool;
    }
    QString operatingSystemVersion() override { return touch(QStringLiteral("os"), os); }
    QCoro::Task<QVariantMap> ping() override { return later(QStringLiteral("ping"), pingReply); }
    QString backendBaseUrl() override { return touch(QStringLiteral("baseUrl"), baseUrl); }
    bool isSignedIn() override { return touch(QStringLiteral("signedIn"), signedIn); }
    QCoro::Task<std::optional<LocalHardwareDevice>> detectBluetoothPhone() override
    {
        return later(QStringLiteral("bluetooth"), bluetooth);
    }
    QCoro::Task<std::optional<QString>> getAdbPath() override
    {
        return later(QStringLiteral("adb"), adbPath);
    }
    QCoro::Task<std::optional<LocalHardwareDevice>> detectUsbDevice() override
    {
        return later(QStringLiteral("usb"), usb);
    }
    QCoro::Task<CommandResult> audioEndpointNames() override
    {
        return later(QStringLiteral("audio"), audio);
    }
    QCoro::Task<CommandResult> dialPipelineMarkers() override
    {
        return later(QStringLiteral("dial"), dialMarkers);
    }
    QCoro::Task<CommandResult> serialPortCount() override
    {
        return later(QStringLiteral("ports"), portCount);
    }
    bool notificationSyncEnabled() override { return touch(QStringLiteral("sync"), syncEnabled); }
    bool hasIncomingCallListener() override { return touch(QStringLiteral("listener"), listening); }
    bool isKeybdEventAvailable() override { return touch(QStringLiteral("keybd"), keybd); }

private:
    // A plain probe logs and then throws at once, inside the caller's own call, so the check sees
    // the failure synchronously.
    template<typename T> T touch(const QString &name, const T &answer)
    {
        record(name);
        if (failing.contains(name))
            throw std::runtime_error(name.toStdString() + " probe broke");
        return answer;
    }

    // The answer is taken when the probe is asked, whatever the test changes meanwhile.
    template<typename T> QCoro::Task<T> later(QString name, T answer)
    {
        record(name);
        // QMap::value gives 0 for an unlisted name, so such probes answer without suspending and
        // their tasks finish at once.
        if (const int delay = delaysMs.value(name); delay > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
        // The failure is checked after the wait, so a probe that is both slow and failing throws
        // only once its delay has passed. The exception leaves through the task to whoever awaits
        // it.
        if (failing.contains(name))
            throw std::runtime_error(name.toStdString() + " probe broke");
        co_return answer;
    }

    void record(const QString &name)
    {
        if (log)
            log->append(QStringLiteral("probe:") + name);
    }
};

} // namespace tavro::testing
