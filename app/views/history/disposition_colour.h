#pragma once

#include <QColor>
#include <QString>

namespace tavro {

// The history's colour for an outcome key, any case; unknown keys and "pending" take the brand
// colour.
QColor dispositionColour(const QString &disposition);

} // namespace tavro
