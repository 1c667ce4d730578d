/*
 * Names the devices page and fills it with the shared placeholder layout and title.
 */
#include "views/devices_view.h"

#include "views/placeholder_page.h"

namespace tavro {

DevicesView::DevicesView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("devicesView"));
    buildPlaceholderPage(this, QStringLiteral("My Devices & Links"));
}

} // namespace tavro
