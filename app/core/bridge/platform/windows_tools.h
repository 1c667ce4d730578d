#pragma once

#include "core/bridge/platform/hardware_backend.h"

namespace tavro {

// The Windows back-end: PowerShell one-liners and scripts, cmd, where and user32, in the exact
// command forms the phone and Windows tools expect.
class WindowsTools : public HardwareBackend {
public:
    QString name() const override { return QStringLiteral("windows"); }
    const PlatformWording &wording() const override { return windowsWording(); }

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
    QCoro::Task<CommandResult> pickFile(QString title, QString windowsFilter) override;
    QCoro::Task<CommandResult> audioEndpointNames() override;
    QCoro::Task<CommandResult> dialPipelineMarkers() override;
    QCoro::Task<CommandResult> serialPortCount() override;

    // "powershell" "-NoProfile" "-Command" <script>
    static QStringList powerShellArguments(const QString &script);
    // Where the Android SDK installs adb for the current user.
    static QString localAppDataAdbCandidate();
};

} // namespace tavro
