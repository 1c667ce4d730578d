/*
 * Builds the leads page as a placeholder page titled for contacts and leads.
 */
#include "views/leads_view.h"

#include "views/placeholder_page.h"

namespace tavro {

LeadsView::LeadsView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("leadsView"));
    buildPlaceholderPage(this, QStringLiteral("Contacts & Leads"));
}

} // namespace tavro
