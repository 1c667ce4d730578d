#pragma once

#include "core/calls/call_request.h"
#include "models/queue_entry.h"

#include <QList>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QListView;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tavro {

class AutoDialer;
class ClockTimer;
class LoadFailedPanel;
class Pill;
class QueueCountdownBanner;
class QueueDialerPanel;
class QueueListModel;
class QueueRowDelegate;

// The power-dialer queue as the server keeps it. The agent calls any entry, or lets the automatic
// dialer call them one after another with a wrap-up countdown between calls. Calls go only through
// the server's mobile relay; the page also shows whether the companion app is online and can ask
// the server to move due callbacks to the top of the queue.
class QueueView : public QWidget {
    Q_OBJECT
public:
    explicit QueueView(QWidget *parent = nullptr);
    ~QueueView() override;

    // Where the list would be when the last load failed with nothing loaded before, and the strip
    // above an earlier list when a reload failed.
    LoadFailedPanel *failedPanel() const { return _failedState; }
    LoadFailedPanel *failedStrip() const { return _failedStrip; }

signals:
    // A queue load has ended (whatever its result) and the page shows it.
    void queueLoaded();

private:
    void _buildHeader(QVBoxLayout *layout);
    QWidget *_buildEmptyState();
    QWidget *_buildLoadingState();
    void _bindShortcut(const QString &keys, QList<QPushButton *> buttons);

    QCoro::Task<void> _loadQueue();
    QCoro::Task<void> _refreshMobileStatus();
    QCoro::Task<CallResult> _callEntry(QueueEntry entry);
    QCoro::Task<void> _handleAutoQueueDueCalls();
    void _redraw();

    // View state
    bool _isLoading = true;
    bool _hasList = false; // a load has put a list on screen
    QString _loadFailure;
    std::optional<qint64> _callingLeadId;
    int _simSlot = 1;
    bool _mobileOnline = false;
    std::optional<QString> _mobileDeviceId;

    AutoDialer *_dialer;
    ClockTimer *_mobileStatusTimer;

    // Widgets
    QPushButton *_mobilePill = nullptr;
    QComboBox *_simBox = nullptr;
    Pill *_countPill = nullptr;
    QToolButton *_refresh = nullptr;
    QueueDialerPanel *_panel = nullptr;
    QueueCountdownBanner *_banner = nullptr;
    QStackedWidget *_stack = nullptr;
    QWidget *_loadingState = nullptr;
    LoadFailedPanel *_failedState = nullptr;
    LoadFailedPanel *_failedStrip = nullptr;
    QWidget *_emptyState = nullptr;
    QListView *_list = nullptr;
    QueueListModel *_model = nullptr;
    QueueRowDelegate *_delegate = nullptr;
};

} // namespace tavro
