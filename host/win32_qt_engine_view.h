#pragma once

#include "win32_engine_view.h"

namespace tavro::host::win32 {

// Starts our Qt engine for the Win32 host: loads data\app.dll and makes its view a native
// window the host can adopt as its content. Windows builds only.
std::unique_ptr<EngineView> startQtEngine(const EngineProject &project, int width, int height);

} // namespace tavro::host::win32
