/*
 * Names the notifications page and fills it with the shared placeholder layout titled
 * "Notifications".
 */
#include "views/notification_center_view.h"

#include "views/placeholder_page.h"

namespace tavro {

NotificationCenterView::NotificationCenterView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("notificationCenterView"));
    buildPlaceholderPage(this, QStringLiteral("Notifications"));
}

} // namespace tavro
