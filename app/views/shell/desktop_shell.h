#pragma once

#include "core/bridge/local_hardware_device.h"
#include "core/calls/call_request.h"
#include "models/lead_model.h"
#include "models/scheduled_call_model.h"
#include "views/navigation/work_screen.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;

namespace tavro {

class ClockTimer;
class DueCallbackReminderDialog;
class Navigator;
class ShellSidebar;
class SignOutDialog;

// The signed-in workspace: the sidebar with navigation, link status and the agent, and the ten
// work pages (made by the root application, kept alive while hidden). Pages reach other pages and
// the call dialogs through its navigator. In the background it refreshes the phone links,
// conversations and notifications every 15 seconds (on the program clock), reminds the agent of
// due callbacks, announces every incoming call and keeps the unread badges current.
class DesktopShell : public QWidget, public WorkScreen {
    Q_OBJECT
public:
    // The navigation labels, in screen order.
    static const QStringList &screenLabels();

    // Makes the work page of a screen, new; the shell takes it.
    using PageFactory = std::function<QWidget *(int screen)>;

    // Pages come from `makePage` (the root application's): the one shown first at once, the
    // others one per turn of the event loop after it, so the workspace appears at once and no
    // single turn builds ten pages.
    explicit DesktopShell(PageFactory makePage, QWidget *parent = nullptr);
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

signals:
    // One background refresh has ended, however it ended.
    void hardwareChecked();
    // The agent signed out; the session is gone and the sign-in screen should take over.
    void signedOut();

private:
    QWidget *_buildPage(int index);
    void _buildNextPage();
    void _start();
    QCoro::Task<void> _checkHardware();
    QCoro::Task<void> _checkDueCallbackReminders();
    void _showDueCallbackReminderDialog(const ScheduledCallModel &call);
    void _reminderClosed(DueCallbackReminderDialog *dialog);
    QCoro::Task<void> _callNow(LeadModel lead);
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
    PageFactory _makePage;
    QStackedWidget *_pages;
    QSet<int> _built;
    ClockTimer *_refreshTimer;
    Navigator *_navigator;
    QPointer<SignOutDialog> _signOutDialog;
};

} // namespace tavro
