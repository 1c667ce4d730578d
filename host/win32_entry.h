#pragma once

// The steps of the host's process entry, in plain Win32: console, COM, the engine project, the
// window and the message loop. wWinMain strings them together with the engine of the build.

#include "win32_engine_view.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::host::win32 {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Output goes to the console of the process that started us; started from a debugger without
// one, a new console is opened and the standard streams are pointed at it. `resyncEngineOutput`
// lets the engine pick up the new streams.
void attachConsole(const std::function<void()> &resyncEngineOutput);

// UTF-16 to UTF-8 through WideCharToMultiByte, refusing invalid input (an unpaired surrogate).
std::optional<std::string> utf8FromWide(std::u16string_view text);
// The module's arguments from a whole command line; a null command line gives none.
std::vector<std::string> commandLineArguments(const wchar_t *commandLine);

// The folder of the running executable, without a trailing backslash.
std::wstring executableFolder();

// GetMessageW / TranslateMessage / DispatchMessageW until the quit message.
int runMessageLoop();

// COM, the project from "data", the window "pc" at (10, 10) with 1280 x 720 logical units, the
// loop: kExitSuccess after the window closed, kExitFailure when it could not be created.
int runHost(const EngineStarter &starter, const std::function<int()> &messageLoop = runMessageLoop);

} // namespace tavro::host::win32
