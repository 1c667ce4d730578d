#pragma once

#include "models/lead_model.h"
#include "widgets/overlay_dialog.h"

#include <QPointer>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace tavro {

class BusyButton;
class FormField;

// Creates a contact (no lead given) or edits and categorises one. Saving checks the required
// fields, sends the trimmed fields and closes accepted when the server returns the saved lead; a
// refused save keeps the form open with everything the agent typed.
class ContactFormDialog : public OverlayDialog {
    Q_OBJECT
public:
    ContactFormDialog(std::optional<LeadModel> lead, QWidget *opener);

    bool isEditing() const { return _lead.has_value(); }
    // The status values of the drop-down, in order, with their labels.
    static const QList<QPair<QString, QString>> &statusChoices();

    QLineEdit *firstNameEdit() const;
    QLineEdit *lastNameEdit() const;
    QLineEdit *phoneEdit() const;
    QLineEdit *alternatePhoneEdit() const;
    QLineEdit *companyEdit() const;
    QLineEdit *emailEdit() const;
    QLineEdit *categoryEdit() const;
    QComboBox *statusBox() const { return _status; }
    QSlider *scoreSlider() const { return _score; }
    QLabel *scoreLabel() const { return _scoreValue; }
    QPlainTextEdit *notesEdit() const { return _notes; } // null when editing
    QPushButton *cancelButton() const { return _cancel; }
    BusyButton *saveButton() const { return _save; }
    bool isSaving() const { return _saving; }
    // The accepted save waits in the outbox for the server.
    bool savedQueued() const { return _savedQueued; }

private:
    QCoro::Task<void> _saveContact();
    void _setScore(int score);

    std::optional<LeadModel> _lead;
    FormField *_firstName, *_lastName, *_phone, *_alternatePhone, *_company, *_email, *_category;
    QComboBox *_status;
    QSlider *_score;
    QLabel *_scoreValue;
    int _scoreNumber = 50;
    QPlainTextEdit *_notes = nullptr;
    QPushButton *_cancel;
    BusyButton *_save;
    bool _saving = false;
    bool _savedQueued = false;
};

} // namespace tavro
