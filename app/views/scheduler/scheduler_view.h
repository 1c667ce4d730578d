#pragma once

#include "models/scheduled_call_model.h"
#include "views/scheduler/booking_dialog.h"

#include <QHash>
#include <QString>
#include <QWidget>
#include <chrono>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tavro {

class ChoiceChip;
class LazyRowView;
class LoadFailedPanel;
class SchedulerListModel;
class Spinner;

// The booked callbacks, in one of four views the server narrows: book, snooze, complete and call
// them, and move the due ones to the top of the dialer queue. The list changes only on a reload.
class SchedulerView : public QWidget {
    Q_OBJECT
public:
    explicit SchedulerView(QWidget *parent = nullptr);

    QString activeFilter() const { return _activeFilter; }
    bool isLoading() const { return _isLoading; }
    SchedulerListModel *listModel() const { return _model; }
    LazyRowView *listView() const { return _list; }
    // The booking dialog while open (tests).
    BookingDialog *bookingDialog() const { return _booking; }
    // Loads started so far; a chip that is already selected starts none.
    int loadCount() const { return _loadCount; }
    // Where the list would be when the last load failed with nothing loaded before, and the strip
    // above an earlier list when a reload failed.
    LoadFailedPanel *failedPanel() const { return _failed; }
    LoadFailedPanel *failedStrip() const { return _failedStrip; }
    QString loadFailure() const { return _loadFailure; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_buildHeader();
    QWidget *_buildFilterChip(const QString &key, const QString &label);
    QWidget *_buildRow(const QModelIndex &index);
    void _showList();

    QCoro::Task<void> _loadScheduledCalls();
    QCoro::Task<void> _openScheduleDialog();
    QCoro::Task<void> _snoozeCall(
        ScheduledCallModel call, std::chrono::seconds duration, bool tomorrow10Am = false);
    QCoro::Task<void> _completeCall(ScheduledCallModel call);
    QCoro::Task<void> _dialScheduledLead(ScheduledCallModel call);
    QCoro::Task<void> _handleAutoQueueDue();

    bool _isLoading = true;
    bool _started = false;
    bool _hasList = false; // a load has put a list on screen
    QString _loadFailure;
    int _loadCount = 0;
    QString _activeFilter = QStringLiteral("all");
    SchedulerListModel *_model;
    QHash<QString, ChoiceChip *> _chips;
    QStackedWidget *_body = nullptr;
    LazyRowView *_list = nullptr;
    Spinner *_spinner = nullptr;
    LoadFailedPanel *_failed = nullptr;
    LoadFailedPanel *_failedStrip = nullptr;
    QPointer<BookingDialog> _booking;
};

} // namespace tavro
