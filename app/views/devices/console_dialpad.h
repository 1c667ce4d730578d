#pragma once

#include <QFrame>

class QLineEdit;
class QToolButton;

namespace tavro {

class BusyButton;

// The console's "CAR TOUCH DIALPAD": an optional name, the number in a monospace face, twelve keys
// and the call button. The fields are the console's inputs; the keys only append digits.
class ConsoleDialpad : public QFrame {
    Q_OBJECT
public:
    explicit ConsoleDialpad(QWidget *parent = nullptr);

    QLineEdit *nameField() const { return _name; }
    QLineEdit *numberField() const { return _number; }
    BusyButton *callButton() const { return _call; }
    void setCalling(bool calling);

signals:
    void callClicked();
    void digitPressed(const QString &digit);
    void backspacePressed();

private:
    void _updateBackspace();

    QLineEdit *_name;
    QLineEdit *_number;
    QToolButton *_backspace;
    BusyButton *_call;
};

} // namespace tavro
