#pragma once

// A USB-linked phone that is a stand-in adb behind the real Linux back-end, for tests that must see
// what the phone is asked to do. Test mode is off while it lives; no serial port of the machine and
// no adb of an SDK can answer.

#include "core/bridge/local_hardware_service.h"
#include "core/bridge/platform/posix_tools.h"
#include "stand_in_tools.h"

#include <QTemporaryDir>

namespace tavro::testing {

class StandInPhone {
public:
    StandInPhone() : _testMode(qgetenv("TAVRO_TEST_MODE"))
    {
        qunsetenv("TAVRO_TEST_MODE");
        qunsetenv("ANDROID_HOME");
        qunsetenv("ANDROID_SDK_ROOT");
        _tools.install(QStringLiteral("adb"));
        _tools.rule(QStringLiteral("adb"), QStringLiteral("devices"), 0,
            "List of devices attached\nR58M12\tdevice usb:1-1 model:Pixel_8\n");
        _tools.rule(QStringLiteral("adb"), QStringLiteral("*"), 0, "");
        auto backend = std::make_shared<PosixTools>();
        backend->setSysfsRoot(_sysfs.path());
        backend->setSystemSerialPorts(false);
        LocalHardwareService::instance().setBackend(backend);
    }
    ~StandInPhone()
    {
        if (!_testMode.isNull())
            qputenv("TAVRO_TEST_MODE", _testMode);
        LocalHardwareService::instance().setBackend(createDefaultHardwareBackend());
    }

    StandInTools &tools() { return _tools; }

    // What the phone was asked to do, one adb command line each, leaving out the look-ups for the
    // device.
    QStringList commands() const
    {
        QStringList commands;
        for (const StandInCall &call : _tools.calls(QStringLiteral("adb"))) {
            const QString joined = call.argumentTexts().join(QLatin1Char(' '));
            if (!joined.startsWith(QLatin1String("devices")) && joined != QLatin1String("version"))
                commands << joined;
        }
        return commands;
    }
    // The commands that contain `text`.
    QStringList commands(const QString &text) const { return commands().filter(text); }

private:
    QByteArray _testMode;
    StandInTools _tools;
    QTemporaryDir _sysfs;
};

} // namespace tavro::testing
