/*
 * Binds the self-test probe interface to the running program. Each probe forwards to ApiService,
 * LocalHardwareService and its hardware back-end, NotificationService or WinNativeAudio. The class
 * holds no state of its own, so every answer reflects the services at the moment it is asked, and
 * tests can substitute canned probes through the same interface.
 */
#include "core/diagnostics/diagnostics_probes.h"

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/bridge/win_native_audio.h"
#include "core/feeds/notification_service.h"

#include <QSysInfo>
#include <QUrl>

namespace tavro {

namespace {

using namespace Qt::StringLiterals;

class SystemDiagnosticsProbes : public DiagnosticsProbes {
public:
    PlatformWording wording() override
    {
        // The back-end is looked up on each call and not kept, so wording and missing tools follow
        // whichever back-end is current.
        return LocalHardwareService::instance().backend()->wording();
    }
    std::optional<QString> missingTool(HardwareFacility facility) override
    {
        return LocalHardwareService::instance().backend()->missingTool(facility);
    }

    // Combines the product name and kernel version without repeating the kernel. For example,
    // "Windows 11 Pro" and "10.0.22631" give "Windows 11 Pro 10.0.22631". A product that already
    // contains the kernel is returned alone, and an empty product yields the kernel alone.
    QString operatingSystemVersion() override
    {
        const QString product = QSysInfo::prettyProductName().trimmed();
        const QString kernel = QSysInfo::kernelVersion().trimmed();
        if (product.isEmpty() || product.contains(kernel))
            return product.isEmpty() ? kernel : product;
        return u"%1 %2"_s.arg(product, kernel);
    }

    QCoro::Task<QVariantMap> ping() override { return ApiService::instance()->ping(); }
    QString backendBaseUrl() override { return ApiService::instance()->baseUrl; }
    bool isSignedIn() override { return ApiService::instance()->isAuthenticated(); }

    QCoro::Task<std::optional<LocalHardwareDevice>> detectBluetoothPhone() override
    {
        return LocalHardwareService::instance().detectBluetoothPhone();
    }
    QCoro::Task<std::optional<QString>> getAdbPath() override
    {
        return LocalHardwareService::instance().getAdbPath();
    }
    QCoro::Task<std::optional<LocalHardwareDevice>> detectUsbDevice() override
    {
        return LocalHardwareService::instance().detectUsbDevice();
    }

    // The back-end is taken once per probe and kept alive by the coroutine, so a back-end swapped
    // meanwhile cannot vanish under a running probe.
    QCoro::Task<CommandResult> audioEndpointNames() override
    {
        const std::shared_ptr<HardwareBackend> backend = LocalHardwareService::instance().backend();
        co_return co_await backend->audioEndpointNames();
    }
    QCoro::Task<CommandResult> dialPipelineMarkers() override
    {
        const std::shared_ptr<HardwareBackend> backend = LocalHardwareService::instance().backend();
        co_return co_await backend->dialPipelineMarkers();
    }
    QCoro::Task<CommandResult> serialPortCount() override
    {
        const std::shared_ptr<HardwareBackend> backend = LocalHardwareService::instance().backend();
        co_return co_await backend->serialPortCount();
    }

    bool notificationSyncEnabled() override { return NotificationService::instance()->syncEnabled; }
    bool hasIncomingCallListener() override
    {
        return LocalHardwareService::instance().hasIncomingCallListener();
    }
    bool isKeybdEventAvailable() override { return WinNativeAudio::isKeybdEventAvailable(); }
};

} // namespace

// Each call makes a fresh, independent instance. It is returned through the base-class shared
// pointer that the checks copy before awaiting.
std::shared_ptr<DiagnosticsProbes> createSystemDiagnosticsProbes()
{
    return std::make_shared<SystemDiagnosticsProbes>();
}

} // namespace tavro
