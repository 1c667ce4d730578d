#pragma once

#include "core/diagnostics/diagnostics_report.h"
#include "views/dashboard/dashboard_device_card.h"

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tavro {

class BusyButton;
class ClockTimer;
class Pill;

// The agent's start page: how the phone is linked, the self-test health, the latest calls and
// conversations, a quick dial and a quick message. Refreshes itself every 15 seconds, also while
// another page is shown, each refresh running the full self-test.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(QWidget *parent = nullptr);
    ~DashboardView() override;

    const DashboardLinks &links() const { return _links; }
    const std::optional<DiagnosticsReport> &report() const { return _report; }
    const QList<QJsonObject> &recentCalls() const { return _recentCalls; }
    bool isLoading() const { return _loading; }
    bool isSending() const { return _sending; }

signals:
    // One refresh has ended and its results are shown.
    void refreshed();

private:
    QWidget *_buildContent();
    QWidget *_buildHeader();
    QWidget *_buildTiles();
    QWidget *_buildQuickDialCard();
    QWidget *_buildQuickMessageCard();
    QWidget *_buildRecentCallsCard();
    QWidget *_buildConversationsCard();
    QWidget *_buildHealthCard();

    QCoro::Task<void> _loadHardwareStatus();
    QCoro::Task<void> _handleQuickDial();
    QCoro::Task<void> _handleQuickSendSms(QString channel);
    void _callBack(const QString &phone);
    void _redraw();
    void _redrawRecentCalls();
    void _redrawConversations();

    // View state.
    DashboardLinks _links;
    std::optional<DiagnosticsReport> _report;
    QList<QJsonObject> _recentCalls;
    bool _loading = true;
    bool _callsLoading = true;
    bool _sending = false;
    // A quick dial is being set up; a second press starts nothing.
    bool _dialing = false;

    QStackedLayout *_stack = nullptr;
    QWidget *_content = nullptr;
    ClockTimer *_refreshTimer;
    Pill *_headerPill = nullptr;
    QLabel *_loggedInLine = nullptr;
    DashboardDeviceCard *_deviceCard = nullptr;
    QLabel *_engineValue = nullptr;
    QLabel *_engineLine = nullptr;
    QLabel *_engineIcon = nullptr;
    QLabel *_threadsValue = nullptr;
    QLineEdit *_dialField = nullptr;
    BusyButton *_dialButton = nullptr;
    QLineEdit *_recipientField = nullptr;
    QPlainTextEdit *_messageField = nullptr;
    QPushButton *_whatsAppButton = nullptr;
    BusyButton *_sendSmsButton = nullptr;
    QVBoxLayout *_callRows = nullptr;
    QVBoxLayout *_threadRows = nullptr;
    QList<QJsonObject> _shownCalls;
    int _shownCallsState = 0;
    QStringList _shownThreads;
    QLabel *_healthScore = nullptr;
    QLabel *_healthLine = nullptr;
};

} // namespace tavro
