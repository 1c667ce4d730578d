#pragma once

#include "widgets/overlay_dialog.h"

class QLabel;
class QPushButton;

namespace tavro {

// Asks before a contact is deleted; accepted by "Delete".
class LeadDeleteDialog : public OverlayDialog {
    Q_OBJECT
public:
    LeadDeleteDialog(const QString &fullName, QWidget *opener);

    QLabel *textLabel() const { return _text; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *deleteButton() const { return _delete; }

private:
    QLabel *_text;
    QPushButton *_cancel;
    QPushButton *_delete;
};

} // namespace tavro
