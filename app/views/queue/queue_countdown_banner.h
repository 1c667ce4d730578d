#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavro {

// The banner over the queue while the automatic dialer counts down to its next call: the seconds
// left in a circle, who will be dialled, and "Dial Now", "Pause" and "Skip".
class QueueCountdownBanner : public QWidget {
    Q_OBJECT
public:
    explicit QueueCountdownBanner(QWidget *parent = nullptr);

    // `firstName` and `maskedPhone` as the entry holds them.
    void show(int seconds, const QString &firstName, const QString &maskedPhone);
    using QWidget::show;

    QLabel *secondsLabel() const { return _seconds; }
    QLabel *headline() const { return _headline; }
    QLabel *target() const { return _target; }
    QPushButton *dialNowButton() const { return _dialNow; }
    QPushButton *pauseButton() const { return _pause; }
    QPushButton *skipButton() const { return _skip; }

signals:
    void dialNowClicked();
    void pauseClicked();
    void skipClicked();

private:
    QLabel *_seconds, *_headline, *_target;
    QPushButton *_dialNow, *_pause, *_skip;
};

} // namespace tavro
