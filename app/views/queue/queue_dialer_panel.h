#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavro {

class Card;
class Pill;
class StatusDot;

// The automatic dialer's controls: its state badge and dot, the wrap-up delay, and the buttons
// that start, pause, resume, skip and stop it, plus "Queue Due". It only reports clicks; the page
// owns the dialer and tells the panel which state to show.
class QueueDialerPanel : public QWidget {
    Q_OBJECT
public:
    enum class State { Standby, Running, Paused };

    explicit QueueDialerPanel(QWidget *parent = nullptr);

    void setState(State state);
    State state() const { return _state; }
    void setSkipOffered(bool offered);
    // One of 3, 5, 10, 15.
    int delaySeconds() const;
    void setDelaySeconds(int seconds);

    QPushButton *startButton() const { return _start; }
    QPushButton *pauseButton() const { return _pause; }
    QPushButton *resumeButton() const { return _resume; }
    QPushButton *stopButton() const { return _stop; }
    QPushButton *skipButton() const { return _skip; }
    QPushButton *queueDueButton() const { return _queueDue; }
    QComboBox *delayBox() const { return _delay; }
    Pill *badge() const { return _badge; }
    StatusDot *dot() const { return _dot; }

signals:
    void startClicked();
    void pauseClicked();
    void resumeClicked();
    void stopClicked();
    void skipClicked();
    void queueDueClicked();
    void delayChanged(int seconds);

private:
    State _state = State::Standby;
    Pill *_badge;
    StatusDot *_dot;
    QComboBox *_delay;
    QPushButton *_start, *_pause, *_resume, *_stop, *_skip, *_queueDue;
};

// A button of the queue page with its keyboard shortcut in its tooltip ("Pause (Alt+P)").
QPushButton *queueButton(const QString &text, const QString &objectName, const QString &role,
    const QString &shortcut = QString());

} // namespace tavro
