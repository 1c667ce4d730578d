#pragma once

#include "widgets/icon_font.h"

#include <QColor>
#include <QToolButton>

namespace tavro {

// The kit's borderless button that shows one icon-font glyph (the app style draws role "icon").
// It has no text, so its tooltip is also what a screen reader announces.
QToolButton *iconToolButton(Icon icon, const QColor &colour, int pixelSize, const QString &toolTip,
    const QString &objectName, QWidget *parent = nullptr);

} // namespace tavro
