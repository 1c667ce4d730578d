#pragma once

#include "widgets/icon_font.h"
#include "widgets/overlay_dialog.h"

class QLabel;
class QPushButton;

namespace tavro {

// A question before something that cannot be taken back: an icon and a title, the question, and
// two buttons, the harmless one first. Accepted by the confirming button; rejected by the other,
// by Escape and by a click beside it. Enter never confirms by accident: the focus starts on the
// harmless button. Its parts are named "<name>Title", "<name>Text", "<name>CancelButton" and
// "<name>ConfirmButton" after its object name.
class ConfirmDialog : public OverlayDialog {
    Q_OBJECT
public:
    struct Texts {
        QString name; // the object name the parts are named after
        Icon icon;
        QString title;
        QString question;
        QString keep; // the harmless button
        QString confirm; // the confirming (red) button
    };

    ConfirmDialog(const Texts &texts, QWidget *opener);

    QLabel *textLabel() const { return _text; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }

private:
    QLabel *_text;
    QPushButton *_cancel;
    QPushButton *_confirm;
};

} // namespace tavro
