#pragma once

#include "models/lead_model.h"
#include "widgets/overlay_dialog.h"

#include <optional>

namespace tavro {

// Follows one call from the server's call attempt to the saved outcome; accepted when an outcome
// was saved. Until it is built the dialog shows its title and that it is still to come.
class ActiveCallDialog : public OverlayDialog {
    Q_OBJECT
public:
    // `callAttemptId` is 0 when the opener has none; `queueEntryId` is given only by the queue.
    ActiveCallDialog(LeadModel lead, qint64 callAttemptId,
        std::optional<qint64> queueEntryId = std::nullopt, QWidget *opener = nullptr);

    const LeadModel &lead() const { return _lead; }
    qint64 callAttemptId() const { return _callAttemptId; }
    std::optional<qint64> queueEntryId() const { return _queueEntryId; }

private:
    LeadModel _lead;
    qint64 _callAttemptId;
    std::optional<qint64> _queueEntryId;
};

} // namespace tavro
