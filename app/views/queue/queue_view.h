#pragma once

#include "models/lead_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace tavro {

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

    QueueDialerPanel *dialerPanel() const { return _panel; }
    QueueCountdownBanner *countdownBanner() const { return _banner; }
    QListView *list() const { return _list; }
    QueueListModel *model() const { return _model; }
    QueueRowDelegate *delegate() const { return _delegate; }
    QPushButton *mobilePill() const { return _mobilePill; }
    QComboBox *simBox() const { return _simBox; }
    Pill *countPill() const { return _countPill; }
    QToolButton *refreshButton() const { return _refresh; }
    QTimer *mobileStatusTimer() const { return _mobileStatusTimer; }
    QTimer *countdownTimer() const { return _countdownTimer; }
    // Where the list would be when the last load failed with nothing loaded before, and the strip
    // above an earlier list when a reload failed.
    LoadFailedPanel *failedPanel() const { return _failedState; }
    LoadFailedPanel *failedStrip() const { return _failedStrip; }
    QString loadFailure() const { return _loadFailure; }

    const QList<QJsonObject> &queue() const { return _queue; }
    bool isLoading() const { return _isLoading; }
    bool autoDialerActive() const { return _autoDialerActive; }
    bool autoDialerPaused() const { return _autoDialerPaused; }
    int countdown() const { return _countdown; }
    std::optional<QJsonObject> nextQueueItem() const { return _nextQueueItem; }
    int simSlot() const { return _simSlot; }
    bool mobileOnline() const { return _mobileOnline; }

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
    QCoro::Task<void> _startCall(LeadModel lead, std::optional<qint64> queueId);
    QCoro::Task<void> _handleAutoQueueDueCalls();
    void _startAutoDialer();
    void _pauseAutoDialer();
    void _resumeAutoDialer();
    void _stopAutoDialer();
    void _prepareNextAutoDialLead(bool immediate);
    void _startCountdownForLead(const QJsonObject &entry);
    QCoro::Task<void> _executeDialNextLead(QJsonObject entry);
    QCoro::Task<void> _skipCurrentCountdown();
    void _countdownTick();
    void _redraw();

    // View state
    QList<QJsonObject> _queue;
    bool _isLoading = true;
    bool _hasList = false; // a load has put a list on screen
    QString _loadFailure;
    std::optional<qint64> _callingLeadId;
    bool _autoDialerActive = false;
    bool _autoDialerPaused = false;
    int _delaySeconds = 5;
    int _countdown = 0;
    std::optional<QJsonObject> _nextQueueItem;
    int _simSlot = 1;
    bool _mobileOnline = false;
    std::optional<QString> _mobileDeviceId;
    // Entries the agent skipped while this dialer run lasts: the server is not told of a skip, so
    // its reloaded queue still has them at the head.
    QSet<qint64> _skippedEntryIds;
    // The countdown follows the program clock: the timer only looks often enough to see a second
    // pass, so a paused or busy event loop never loses or doubles a tick.
    QDateTime _nextTickAt;

    QTimer *_countdownTimer;
    QTimer *_mobileStatusTimer;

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
