#pragma once

#include "core/bridge/command_runner.h"
#include "core/bridge/platform/platform_wording.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tavro {

// What a platform may lack the tool for.
enum class HardwareFacility { Bluetooth, Audio };

// What the telephony bridge asks of the operating system. The bridge keeps the route order,
// fallbacks and parse rules; a back-end only runs its platform's tools and hands back their output
// in the shape the bridge reads (exit code plus text, marker lines "KEY=value" where the Windows
// scripts print them). Both back-ends build everywhere; one is chosen at run time.
class HardwareBackend {
public:
    virtual ~HardwareBackend() = default;

    virtual QString name() const = 0;
    // How the screens and the self-test name this platform's facilities.
    virtual const PlatformWording &wording() const = 0;
    // The program a facility needs when it is not installed ("bluetoothctl"): the facility is
    // then reported as missing rather than probed. Nothing where the tool is present or the
    // platform always has one.
    virtual std::optional<QString> missingTool(HardwareFacility facility) const
    {
        Q_UNUSED(facility);
        return std::nullopt;
    }

    // Absolute path of an existing adb executable, or nothing.
    virtual QCoro::Task<std::optional<QString>> locateAdb() = 0;

    // Detection probes; each answers like a script: exit code and one name per line.
    virtual QCoro::Task<CommandResult> portableDeviceNames() = 0;
    virtual QCoro::Task<CommandResult> androidVendorDeviceNames() = 0;
    // DEV_NAME=, DEV_STATUS=, DEV_BATTERY=, DEV_PAIRED= lines, or DEV_NOT_FOUND.
    virtual QCoro::Task<CommandResult> bluetoothPhoneMarkers() = 0;
    virtual QCoro::Task<CommandResult> handsFreeDeviceNames() = 0;
    virtual QCoro::Task<CommandResult> bluetoothDeviceNames() = 0;
    // AVAILABLE=, ENABLED=, NAME= lines.
    virtual QCoro::Task<CommandResult> bluetoothAdapterMarkers() = 0;
    virtual QCoro::Task<void> openBluetoothSettings() = 0;

    // Writes the command and a carriage return to the first serial port that opens. The command
    // has already been reduced to AT characters.
    virtual QCoro::Task<bool> writeAtCommand(QString command) = 0;
    // Starts the platform's hang-up key sequence without waiting for it.
    virtual bool startHangupKeySequence() = 0;

    // Listens for calls ringing on the phone until stopped; `onRing` gets the caller's number and
    // name (either empty when the phone does not tell). False when this back-end has nothing to
    // listen on.
    using RingHandler = std::function<void(const QString &number, const QString &name)>;
    virtual bool watchIncomingCalls(RingHandler onRing)
    {
        (void)onRing;
        return false;
    }
    virtual void stopWatchingIncomingCalls() { }

    // A modal open-file dialog, answering like its script: exit code 0 and the chosen path, or no
    // output when cancelled. No time limit.
    virtual QCoro::Task<CommandResult> pickFile(QString title, QString windowsFilter) = 0;

    // Self-test probes.
    virtual QCoro::Task<CommandResult> audioEndpointNames() = 0;
    // TEL=<True|False> and PORTS=<count> lines.
    virtual QCoro::Task<CommandResult> dialPipelineMarkers() = 0;
    // The number of serial ports, alone on a line.
    virtual QCoro::Task<CommandResult> serialPortCount() = 0;
};

// The back-end for the operating system the program runs on.
std::shared_ptr<HardwareBackend> createDefaultHardwareBackend();

} // namespace tavro
