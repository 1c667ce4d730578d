/*
 * Builds the dialpad page as a named placeholder that shows only its title.
 */
#include "views/dialpad_view.h"

#include "views/placeholder_page.h"

namespace tavro {

DialpadView::DialpadView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dialpadView"));
    buildPlaceholderPage(this, QStringLiteral("Direct Dialpad"));
}

} // namespace tavro
