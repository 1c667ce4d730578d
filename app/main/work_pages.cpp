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

QList<QWidget *> createWorkPages()
{
    const QList<QWidget *> pages = { new DashboardView, new DevicesView, new CarAndroidView,
        new MessagesView, new LeadsView, new HistoryView, new NotificationCenterView, new QueueView,
        new SchedulerView, new DialpadView };
    Q_ASSERT(pages.size() == WorkScreen::ScreenCount);
    return pages;
}

} // namespace tavro
