/*
 * Maps a screen number to a newly allocated view, one view type for each listed WorkScreen value,
 * and returns null for any other number. Each call builds a fresh page, so the caller owns it, and
 * asking twice gives two separate widgets.
 */
#include "main/work_pages.h"

#include "views/dashboard/dashboard_view.h"
#include "views/devices/car_android_view.h"
#include "views/devices/devices_view.h"
#include "views/dialpad/dialpad_view.h"
#include "views/history/history_view.h"
#include "views/leads/leads_view.h"
#include "views/messages/messages_view.h"
#include "views/navigation/work_screen.h"
#include "views/notifications/notification_center_view.h"
#include "views/queue/queue_view.h"
#include "views/scheduler/scheduler_view.h"

namespace tavro {

QWidget *createWorkPage(int screen)
{
    // The int is compared against WorkScreen enumerators, so any number outside the ten listed
    // cases falls through to the default.
    switch (screen) {
    case WorkScreen::Dashboard:
        return new DashboardView;
    case WorkScreen::Devices:
        return new DevicesView;
    case WorkScreen::PhoneConsole:
        return new CarAndroidView;
    case WorkScreen::Messages:
        return new MessagesView;
    case WorkScreen::Leads:
        return new LeadsView;
    case WorkScreen::History:
        return new HistoryView;
    case WorkScreen::Notifications:
        return new NotificationCenterView;
    case WorkScreen::Queue:
        return new QueueView;
    case WorkScreen::Scheduler:
        return new SchedulerView;
    case WorkScreen::Dialpad:
        return new DialpadView;
    default:
        // An unknown screen yields null rather than a placeholder page, so the caller must check
        // before hosting the result.
        return nullptr;
    }
}

} // namespace tavro
