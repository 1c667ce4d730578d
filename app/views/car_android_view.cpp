/*
 * Names the widget and fills it with the shared placeholder page titled "Phone Calls & Console".
 */
#include "views/car_android_view.h"

#include "views/placeholder_page.h"

namespace tavro {

CarAndroidView::CarAndroidView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("carAndroidView"));
    buildPlaceholderPage(this, QStringLiteral("Phone Calls & Console"));
}

} // namespace tavro
