/*
 * Implements the Win32 HostWindow: on creation it starts the engine through the starter at the
 * client area's size, adopts the engine's view window as child content and shows itself with the
 * first frame; each message is offered to the engine before the base window.
 */
#include "win32_host_window.h"

#include <cstdio>

namespace tavro::host::win32 {

EngineProject EngineProject::fromDataFolder(const std::wstring &dataFolder)
{
    EngineProject project;
    project.dataFolder = dataFolder;
    project.assetsPath = dataFolder + L"\\flutter_assets";
    project.icuDataPath = dataFolder + L"\\icudtl.dat";
    project.modulePath = dataFolder + L"\\app.dll";
    return project;
}

HostWindow::HostWindow(EngineProject project, EngineStarter starter)
    : _project(std::move(project)), _starter(std::move(starter))
{ }

HostWindow::~HostWindow()
{
    // The base destructor can no longer reach our destroy hook.
    _view.reset();
}

bool HostWindow::onCreate()
{
    if (!Win32Window::onCreate())
        return false;
    const RECT frame = clientArea();
    // The client area is measured after the base window exists; a missing starter is treated like
    // a failed start.
    _view = _starter ? _starter(_project, frame.right - frame.left, frame.bottom - frame.top)
                     : nullptr;
    if (!_view || !_view->hasEngine() || !_view->viewWindow()) {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        _view.reset();
        return false;
    }
    _view->registerPlugins();
    setChildContent(_view->viewWindow());
    // The window appears with its first frame, never empty; a redraw is forced so that a frame
    // comes even while the module is idle.
    const HWND window = handle();
    // The callback captures the window handle, not this.
    _view->setNextFrameCallback([window] { ShowWindow(window, SW_SHOWNORMAL); });
    _view->forceRedraw();
    return true;
}

void HostWindow::onDestroy()
{
    // The engine view goes while the derived object and its window are still whole.
    _view.reset();
    Win32Window::onDestroy();
}

LRESULT HostWindow::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (_view) {
        if (const std::optional<LRESULT> result
            = _view->handleTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }
    // The font change still reaches the base handler after the fonts are reloaded.
    if (message == WM_FONTCHANGE && _view)
        _view->reloadSystemFonts();
    return Win32Window::messageHandler(window, message, wparam, lparam);
}

} // namespace tavro::host::win32
