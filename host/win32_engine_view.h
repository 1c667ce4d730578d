#pragma once

// What the Win32 host needs of the UI engine, in plain C++ and Win32 types: the engine itself is
// a platform (Qt on our builds) and stays on the other side of this line.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace tavro::host::win32 {

// Where the engine starts from: everything lives in "data" beside the executable.
struct EngineProject {
    std::wstring dataFolder;
    std::wstring assetsPath; // the engine's asset folder inside "data"
    std::wstring icuDataPath; // data\icudtl.dat
    std::wstring modulePath; // data\app.dll, the application module
    std::vector<std::string> arguments; // UTF-8, without the program path

    static EngineProject fromDataFolder(const std::wstring &dataFolder);
};

// One running engine and its view controller, owned by the host window for the window's life.
class EngineView {
public:
    virtual ~EngineView() = default;

    virtual bool hasEngine() const = 0;
    // The view's window; null when there is no view.
    virtual HWND viewWindow() const = 0;
    // Offers a message of the top-level window; a result when the engine handled it.
    virtual std::optional<LRESULT> handleTopLevelMessage(
        HWND window, UINT message, WPARAM wparam, LPARAM lparam)
        = 0;
    // Called once, after the next frame has been rendered.
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void forceRedraw() = 0;
    virtual void reloadSystemFonts() = 0;
    // Registers the plug-ins the module uses (the URL opener) with the engine's registrar.
    virtual void registerPlugins() = 0;
};

// Starts the engine from the project with a view of that physical size; null when the engine
// could not be started at all.
using EngineStarter = std::function<std::unique_ptr<EngineView>(
    const EngineProject &project, int width, int height)>;

} // namespace tavro::host::win32
