#pragma once

#include "core/bridge/local_hardware_device.h"
#include "widgets/overlay_dialog.h"

namespace tavro {

// Announces a call ringing on the agent's phone: answer, decline or decline with a text reply.
// Until it is built the dialog shows its title and that it is still to come.
class IncomingCallDialog : public OverlayDialog {
    Q_OBJECT
public:
    explicit IncomingCallDialog(IncomingCallEvent event, QWidget *opener = nullptr);

    const IncomingCallEvent &incomingEvent() const { return _event; }

private:
    IncomingCallEvent _event;
};

} // namespace tavro
