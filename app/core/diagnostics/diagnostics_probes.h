#pragma once

#include "core/bridge/command_runner.h"
#include "core/bridge/local_hardware_device.h"
#include "core/bridge/platform/hardware_backend.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace tavro {

// Everything the self-test looks at, in one place, so that the checks' rules can be run against
// canned answers. A probe may throw; the check that asked turns that into its error result.
class DiagnosticsProbes {
public:
    virtual ~DiagnosticsProbes() = default;

    // How the platform names what the checks look at, and the tool a facility lacks there (the
    // check then says so instead of probing).
    virtual PlatformWording wording() = 0;
    virtual std::optional<QString> missingTool(HardwareFacility facility) = 0;

    // The operating system's name and version; empty when it cannot be told.
    virtual QString operatingSystemVersion() = 0;

    // The backend: its ping reply map ("success", "statusCode", "data", "error"), the configured
    // base URL and whether a sign-in token is held.
    virtual QCoro::Task<QVariantMap> ping() = 0;
    virtual QString backendBaseUrl() = 0;
    virtual bool isSignedIn() = 0;

    // The telephony bridge's own detections and adb lookup.
    virtual QCoro::Task<std::optional<LocalHardwareDevice>> detectBluetoothPhone() = 0;
    virtual QCoro::Task<std::optional<QString>> getAdbPath() = 0;
    virtual QCoro::Task<std::optional<LocalHardwareDevice>> detectUsbDevice() = 0;

    // The bridge back-end's self-test probes: audio endpoint names one per line; "TEL=" and
    // "PORTS=" marker lines; the serial port count alone on a line.
    virtual QCoro::Task<CommandResult> audioEndpointNames() = 0;
    virtual QCoro::Task<CommandResult> dialPipelineMarkers() = 0;
    virtual QCoro::Task<CommandResult> serialPortCount() = 0;

    // Inbound calls: the agent's notification sync consent and whether the shell listens.
    virtual bool notificationSyncEnabled() = 0;
    virtual bool hasIncomingCallListener() = 0;

    // Whether the desktop key sender can press keys (nothing is pressed).
    virtual bool isKeybdEventAvailable() = 0;
};

// The probes of the running program: ApiService, LocalHardwareService with its back-end,
// NotificationService and WinNativeAudio.
std::shared_ptr<DiagnosticsProbes> createSystemDiagnosticsProbes();

} // namespace tavro
