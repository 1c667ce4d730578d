/*
 * Builds the queue page as a placeholder page, using the same object name as the full page.
 */
#include "views/queue_view.h"

#include "views/placeholder_page.h"

namespace tavro {

QueueView::QueueView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("queueView"));
    buildPlaceholderPage(this, QStringLiteral("Power Dialer Queue"));
}

} // namespace tavro
