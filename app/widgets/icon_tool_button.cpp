/*
 * Builds a focusable tool button with a pointing-hand cursor that shows one icon, rendered once at
 * creation, so a new colour needs a new icon. The tooltip also serves as the accessible name.
 */
#include "widgets/icon_tool_button.h"

namespace tavro {

QToolButton *iconToolButton(Icon icon, const QColor &colour, int pixelSize, const QString &toolTip,
    const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setProperty("role", QStringLiteral("icon"));
    button->setIcon(IconFont::icon(icon, colour, pixelSize));
    button->setIconSize(QSize(pixelSize, pixelSize));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace tavro
