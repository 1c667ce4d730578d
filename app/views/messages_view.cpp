/*
 * Names the messages page and fills it with the shared placeholder layout titled "Messages (SMS)".
 */
#include "views/messages_view.h"

#include "views/placeholder_page.h"

namespace tavro {

MessagesView::MessagesView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("messagesView"));
    buildPlaceholderPage(this, QStringLiteral("Messages (SMS)"));
}

} // namespace tavro
