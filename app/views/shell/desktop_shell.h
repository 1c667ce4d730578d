#pragma once

#include "core/bridge/local_hardware_device.h"
#include "models/lead_model.h"
#include "models/scheduled_call_model.h"
#include "views/navigation/work_screen.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <optional>

class QStackedWidget;
class QTimer;

namespace tavro {

class ActiveCallDialog;
class DueCallbackReminderDialog;
class IncomingCallDialog;
class Navigator;
class ShellSidebar;
class SignOutDialog;

// The signed-in workspace: the sidebar with navigation, link status and the agent, and the ten
// work pages, created once and kept alive while hidden. Pages reach other pages and the active
// call dialog through its navigator. In the background it refreshes the phone
// links, conversations and notifications every 15 seconds, reminds the agent of due callbacks,
// opens one incoming-call dialog per incoming-call event and keeps the unread badges current.
class DesktopShell : public QWidget, public WorkScreen {
    Q_OBJECT
public:
    // The navigation labels, in screen order.
    static const QStringList &screenLabels();

    explicit DesktopShell(QWidget *parent = nullptr);
    ~DesktopShell() override;

    int selectedScreen() const { return _selectedScreen; }
    void selectScreen(int index);
    // The work page at `index`, built now when it has not been yet.
    QWidget *page(int index);
    // Pages built so far (the rest follow one per turn of the event loop).
    int builtPageCount() const { return int(_built.size()); }
    ShellSidebar *sidebar() const { return _sidebar; }
    Navigator *navigator() const { return _navigator; }

    int messagesBadge() const { return _messagesBadge; }
    int notificationsBadge() const { return _notificationsBadge; }
    bool handsFreeLinked() const { return _handsFreeLinked; }
    bool mobileAppOnline() const { return _mobileAppOnline; }
    std::optional<QString> companionDeviceId() const { return _companionDeviceId; }
    QSet<qint64> remindedCallIds() const { return _remindedCallIds; }
    bool reminderShowing() const { return _openReminders > 0; }

    // The dialogs the shell has open (null or empty when none), for tests.
    QList<IncomingCallDialog *> incomingCallDialogs() const;
    DueCallbackReminderDialog *reminderDialog() const;
    ActiveCallDialog *activeCallDialog() const;
    SignOutDialog *signOutDialog() const;

    QTimer *refreshTimer() const { return _refreshTimer; }
    // Test-only: the refresh period of shells created afterwards; zero restores 15 seconds.
    static void setRefreshIntervalForTests(std::chrono::milliseconds interval);

signals:
    // One background refresh has ended, however it ended.
    void hardwareChecked();
    // The agent signed out; the session is gone and the sign-in screen should take over.
    void signedOut();

private:
    void _start();
    QWidget *_buildPage(int index);
    void _buildNextPage();
    QCoro::Task<void> _checkHardware();
    QCoro::Task<void> _checkDueCallbackReminders();
    void _showDueCallbackReminderDialog(const ScheduledCallModel &call);
    void _reminderClosed(DueCallbackReminderDialog *dialog);
    QCoro::Task<void> _callNow(LeadModel lead);
    void _openIncomingCall(const IncomingCallEvent &event);
    void _confirmLogout();
    QCoro::Task<void> _signOut();
    bool _stillShown() const;
    void _redraw();

    // View state.
    int _selectedScreen = Dashboard;
    int _messagesBadge = 0;
    int _notificationsBadge = 0;
    bool _handsFreeLinked = false;
    bool _mobileAppOnline = false;
    std::optional<QString> _companionDeviceId;
    QSet<qint64> _remindedCallIds;
    int _openReminders = 0;
    bool _reminderStarting = false;
    bool _signingOut = false;

    ShellSidebar *_sidebar;
    QStackedWidget *_pages;
    QSet<int> _built;
    QTimer *_refreshTimer;
    QList<QPointer<IncomingCallDialog>> _incomingDialogs;
    QPointer<DueCallbackReminderDialog> _reminder;
    Navigator *_navigator;
    QPointer<SignOutDialog> _signOutDialog;
};

} // namespace tavro
