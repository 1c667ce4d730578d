#pragma once

#include "models/scheduled_call_model.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavro {

// One booked callback in the scheduler's list: who, its status badge, when and why, and its four
// actions. The screen decides what each action does.
class SchedulerRow : public QWidget {
    Q_OBJECT
public:
    SchedulerRow(const ScheduledCallModel &call, bool dialing, QWidget *parent = nullptr);

    const ScheduledCallModel &call() const { return _call; }
    QLabel *badge() const { return _badge; }
    QPushButton *snoozeHourButton() const { return _snoozeHour; }
    QPushButton *tomorrowButton() const { return _tomorrow; }
    QPushButton *doneButton() const { return _done; }
    QPushButton *callButton() const { return _callNow; }

signals:
    void snoozeHourClicked();
    void tomorrowClicked();
    void doneClicked();
    void callClicked();

private:
    ScheduledCallModel _call;
    QLabel *_badge;
    QPushButton *_snoozeHour;
    QPushButton *_tomorrow;
    QPushButton *_done;
    QPushButton *_callNow;
};

} // namespace tavro
