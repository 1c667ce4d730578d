#pragma once

#include "core/bridge/platform/hardware_backend.h"

#include <QStringList>
#include <memory>

namespace tavro {

class HandsFreeListener;

// The Linux back-end: adb from the Android SDK or PATH, AT commands through Qt Serial Port,
// Bluetooth state from bluetoothctl, audio endpoints from pactl, USB phones from sysfs and the
// file dialog that the screens layer registers. A controller that bluetoothctl does not find is
// reported as "AVAILABLE=false".
class PosixTools : public HardwareBackend {
public:
    // Serial ports named by the user, separated by ':', tried before the system's for AT commands
    // and watched for incoming calls (an RFCOMM link the system does not list, phone-sim's pty).
    static constexpr const char *kExtraPortsVariable = "TAVRO_EXTRA_SERIAL_PORTS";

    PosixTools();
    ~PosixTools() override;

    QString name() const override { return QStringLiteral("posix"); }
    const PlatformWording &wording() const override { return linuxWording(); }
    // bluetoothctl and pactl, looked up on PATH at every call.
    std::optional<QString> missingTool(HardwareFacility facility) const override;

    QCoro::Task<std::optional<QString>> locateAdb() override;
    QCoro::Task<CommandResult> portableDeviceNames() override;
    QCoro::Task<CommandResult> androidVendorDeviceNames() override;
    QCoro::Task<CommandResult> bluetoothPhoneMarkers() override;
    QCoro::Task<CommandResult> handsFreeDeviceNames() override;
    QCoro::Task<CommandResult> bluetoothDeviceNames() override;
    QCoro::Task<CommandResult> bluetoothAdapterMarkers() override;
    QCoro::Task<void> openBluetoothSettings() override;
    QCoro::Task<bool> writeAtCommand(QString command) override;
    bool startHangupKeySequence() override;
    bool watchIncomingCalls(RingHandler onRing) override;
    void stopWatchingIncomingCalls() override;
    QCoro::Task<CommandResult> pickFile(QString title, QString windowsFilter) override;
    QCoro::Task<CommandResult> audioEndpointNames() override;
    QCoro::Task<CommandResult> dialPipelineMarkers() override;
    QCoro::Task<CommandResult> serialPortCount() override;

    // Ports tried before the ones the system lists (a socat pty in tests, a port the user named).
    void setExtraSerialPorts(QStringList ports) { _extraPorts = std::move(ports); }
    // Whether the system's own ports (QSerialPortInfo and /dev/rfcomm*) are tried after them.
    void setSystemSerialPorts(bool enabled) { _systemPorts = enabled; }
    // Root of the sysfs tree read for USB phones ("/sys").
    void setSysfsRoot(QString root) { _sysfsRoot = std::move(root); }

    // Every port an AT command would be tried on, in order, each once.
    QStringList serialPortCandidates() const;
    // The ports set here and the ones the user named: the hands-free links listened to.
    QStringList namedSerialPorts() const;
    // adb candidates in search order: $ANDROID_HOME/platform-tools, ~/Android/Sdk/platform-tools.
    static QStringList sdkAdbCandidates();

private:
    QStringList _extraPorts;
    bool _systemPorts = true;
    QString _sysfsRoot = QStringLiteral("/sys");
    std::unique_ptr<HandsFreeListener> _listener;
};

} // namespace tavro
