#pragma once

// Helpers shared by the files of LocalHardwareService; not for use outside them.

#include "core/bridge/command_runner.h"
#include "core/bridge/platform/hardware_backend.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

namespace tavro::hardware_internal {

bool testModeOn();

// adb by its absolute path; `limited` applies the probe time limit.
QCoro::Task<CommandResult> runAdb(QString adbPath, QStringList arguments, bool limited = false);

// One AT command through the back-end; false in test mode or when no port took it.
QCoro::Task<bool> sendAt(std::shared_ptr<HardwareBackend> backend, QString command);

} // namespace tavro::hardware_internal
