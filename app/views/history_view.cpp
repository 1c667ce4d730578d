/*
 * Builds the call history page as an empty page that shows only its title, "Call History".
 */
#include "views/history_view.h"

#include "views/placeholder_page.h"

namespace tavro {

HistoryView::HistoryView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("historyView"));
    buildPlaceholderPage(this, QStringLiteral("Call History"));
}

} // namespace tavro
