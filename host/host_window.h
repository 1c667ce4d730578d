#pragma once

#include "engine.h"

#include <QPoint>
#include <QSize>
#include <memory>

namespace tavro::host {

// The top-level window that owns the engine view. The Qt window serves Linux; a Win32 window
// implements the same interface on Windows.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    // Creates the window and embeds the engine's view; false when the view cannot be created.
    virtual bool create(const QString &title, QPoint origin, QSize size) = 0;
    virtual void setQuitOnClose(bool quit) = 0;
};

std::unique_ptr<HostWindow> makeHostWindow(engine::Project project);

} // namespace tavro::host
