/*
 * Builds the incoming call dialog as an empty dialog titled "Incoming Call" and keeps the ringing
 * event it was opened for.
 */
#include "views/incoming_call_dialog.h"

#include "views/placeholder_page.h"

namespace tavro {

IncomingCallDialog::IncomingCallDialog(IncomingCallEvent event, QWidget *opener)
    : OverlayDialog(opener, 440), _event(std::move(event))
{
    setObjectName(QStringLiteral("incomingCallDialog"));
    buildPlaceholderDialog(this, QStringLiteral("Incoming Call"));
}

} // namespace tavro
