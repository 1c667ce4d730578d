#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcorotask.h>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace tavro {

class BusyButton;
class QuickMessageDialog;

// Dialling a number that is not (yet) a lead: the agent types or taps it, optionally names the
// prospect, and starts the call on the phone through the server's relay or sends a quick message.
// Keypad keys typed anywhere on the page except the name field act on the number; Enter calls.
class DialpadView : public QWidget {
    Q_OBJECT
public:
    explicit DialpadView(QWidget *parent = nullptr);

    QLineEdit *numberField() const { return _numberController; }
    QLineEdit *nameField() const { return _nameController; }
    QToolButton *backspaceButton() const { return _backspaceButton; }
    QList<QPushButton *> keys() const { return _keys; }
    BusyButton *callButton() const { return _callButton; }
    QPushButton *smsButton() const { return _smsButton; }
    QuickMessageDialog *quickMessageDialog() const;
    bool isCalling() const { return _isCalling; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _appendDigit(const QString &key);
    void _backspace();
    QCoro::Task<void> _makeCall();
    QCoro::Task<void> _openQuickSmsDialog();
    QCoro::Task<void> _send(QString name, QString number, QString message, QString channel,
        std::optional<QString> attachment);
    void _redraw();

    QLineEdit *_numberController;
    QLineEdit *_nameController;
    QToolButton *_backspaceButton;
    QList<QPushButton *> _keys;
    BusyButton *_callButton;
    QPushButton *_smsButton;
    bool _isCalling = false;
    QPointer<QuickMessageDialog> _quickDialog;
};

} // namespace tavro
