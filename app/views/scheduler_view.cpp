/*
 * Sets up the Call Scheduler screen as a placeholder page under a fixed object name.
 */
#include "views/scheduler_view.h"

#include "views/placeholder_page.h"

namespace tavro {

SchedulerView::SchedulerView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("schedulerView"));
    buildPlaceholderPage(this, QStringLiteral("Call Scheduler"));
}

} // namespace tavro
