/*
 * Chooses the back-end at compile time: WindowsTools on Windows builds, PosixTools on every other
 * platform.
 */
#include "core/bridge/platform/hardware_backend.h"

#include "core/bridge/platform/posix_tools.h"
#include "core/bridge/platform/windows_tools.h"

namespace tavro {

std::shared_ptr<HardwareBackend> createDefaultHardwareBackend()
{
#ifdef Q_OS_WIN
    return std::make_shared<WindowsTools>();
#else
    return std::make_shared<PosixTools>();
#endif
}

} // namespace tavro
