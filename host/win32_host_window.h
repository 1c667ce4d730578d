/*
 * Declares the Win32 host window, which keeps the project and starter until creation and owns the
 * started engine view.
 */
#pragma once

#include "win32_engine_view.h"
#include "win32_window.h"

namespace tavro::host::win32 {

// The host's window: a Win32Window whose content is the engine's view.
class HostWindow : public Win32Window {
public:
    HostWindow(EngineProject project, EngineStarter starter);
    ~HostWindow() override;

    const EngineProject &project() const { return _project; }
    EngineView *engineView() const { return _view.get(); }

protected:
    LRESULT messageHandler(
        HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool onCreate() override;
    void onDestroy() override;

private:
    EngineProject _project;
    EngineStarter _starter;
    // Null before onCreate succeeds, and after a failed start or onDestroy.
    std::unique_ptr<EngineView> _view;
};

} // namespace tavro::host::win32
