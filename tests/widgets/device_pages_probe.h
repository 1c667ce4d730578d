#pragma once

// What the dashboard, devices and console tests share: the process set-up, and a phone rig that
// puts the real Linux back-end in front of stand-in adb and bluetoothctl so a case can say which
// phones are linked.

#include "core/api/api_service.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/hardware_backend.h"
#include "core/bridge/platform/posix_tools.h"
#include "core/diagnostics/diagnostics_service.h"
#include "core/feeds/messaging_service.h"
#include "core/feeds/notification_service.h"
#include "core/session/platform/secret_service_key.h"
#include "stand_in_tools.h"
#include "core/diagnostics/hardware_runs.h"
#include "widget_helpers.h"
#include "widget_test_process.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <qcorotask.h>

namespace tavro::test {

// No SDK adb of the machine's own may answer for the stand-ins.
inline bool prepareDevicePagesProcess(QTemporaryDir &appData)
{
    qunsetenv("ANDROID_HOME");
    qunsetenv("ANDROID_SDK_ROOT");
    return prepareWidgetTestProcess(appData);
}

// Signed out: no token, so the pages ask the server nothing.
inline void signOutLocally()
{
    ApiService *api = ApiService::instance();
    api->resetForTests();
    MessagingService::instance()->reset();
    NotificationService::instance()->reset();
}

// Which phones the workstation sees, through the real Linux back-end and stand-in tools. Test mode
// is off while the rig lives: the bridge runs the tools.
class PhoneRig {
public:
    PhoneRig() : _tools(true)
    {
        auto backend = std::make_shared<PosixTools>();
        backend->setSysfsRoot(_tools.root());
        backend->setExtraSerialPorts({ _tools.root() + QStringLiteral("/no-such-port") });
        LocalHardwareService::instance().setBackend(backend);
        qunsetenv("TAVRO_TEST_MODE");
    }
    ~PhoneRig()
    {
        qputenv("TAVRO_TEST_MODE", "1");
        LocalHardwareService::instance().setBackend(createDefaultHardwareBackend());
    }

    bool isValid() const { return _tools.isValid(); }
    testing::StandInTools &tools() { return _tools; }

    void usbPhone(const QByteArray &model, const QByteArray &level, const QByteArray &carrier)
    {
        const QString adb = QStringLiteral("adb");
        _tools.install(adb);
        _tools.rule(adb, QStringLiteral("devices -l"), 0,
            "List of devices attached\nR58M123 device usb:1-1 product:x model:" + model
                + " device:y transport_id:1\n");
        _tools.rule(adb, QStringLiteral("dumpsys battery"), 0, "  level: " + level + "\n");
        _tools.rule(adb, QStringLiteral("gsm.operator.alpha"), 0, carrier + "\n");
        _tools.rule(adb, QStringLiteral("*"), 0);
    }

    void bluetoothPhone(
        const QByteArray &name, bool connected, const QByteArray &battery = "0x48 (72)")
    {
        const QString tool = QStringLiteral("bluetoothctl");
        _tools.install(tool);
        const QByteArray line = "Device 22:22:22:22:22:22 " + name + "\n";
        _tools.rule(tool, QStringLiteral("devices Paired"), 0, line);
        _tools.rule(tool, QStringLiteral("devices Connected"), 0, connected ? line : QByteArray());
        QByteArray info = "\tName: " + name
            + "\n\tPaired: yes\n\tConnected: " + (connected ? "yes" : "no") + "\n";
        if (connected)
            info += "\tUUID: Handsfree Audio Gateway (0000111f-0000-1000-8000-00805f9b34fb)\n"
                    "\tBattery Percentage: "
                + battery + "\n";
        _tools.rule(tool, QStringLiteral("info 22:22:22:22:22:22"), 0, info);
        _tools.rule(tool, QStringLiteral("show"), 0,
            "Controller 00:1A:7D:DA:71:13 (public)\n\tName: hci0\n\tPowered: yes\n");
    }

private:
    testing::StandInTools _tools;
};

} // namespace tavro::test
