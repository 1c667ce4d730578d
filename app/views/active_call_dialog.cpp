#include "views/active_call_dialog.h"

#include "views/placeholder_page.h"

namespace tavro {

ActiveCallDialog::ActiveCallDialog(
    LeadModel lead, qint64 callAttemptId, std::optional<qint64> queueEntryId, QWidget *opener)
    : OverlayDialog(opener, 440),
      _lead(std::move(lead)),
      _callAttemptId(callAttemptId),
      _queueEntryId(queueEntryId)
{
    setObjectName(QStringLiteral("activeCallDialog"));
    // A live call is never dropped by a stray click beside the card.
    setDismissOnOutsideClick(false);
    buildPlaceholderDialog(this, QStringLiteral("Active Call"));
}

} // namespace tavro
