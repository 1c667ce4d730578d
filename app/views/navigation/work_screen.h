#pragma once

namespace tavro {

// The ten work pages of the signed-in workspace, in navigation order.
struct WorkScreen {
    enum Screen {
        Dashboard,
        Devices,
        PhoneConsole,
        Messages,
        Leads,
        History,
        Notifications,
        Queue,
        Scheduler,
        Dialpad,
        ScreenCount
    };
};

} // namespace tavro
