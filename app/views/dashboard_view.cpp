/*
 * Builds the dashboard as a placeholder page titled Dashboard through the shared placeholder
 * helper.
 */
#include "views/dashboard_view.h"

#include "views/placeholder_page.h"

namespace tavro {

DashboardView::DashboardView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardView"));
    buildPlaceholderPage(this, QStringLiteral("Dashboard"));
}

} // namespace tavro
