#pragma once

#include <QList>

class QWidget;

namespace tavro {

// The ten work pages of the workspace, new, in the order of WorkScreen. The root application
// alone makes them; the shell hosts them.
QList<QWidget *> createWorkPages();

} // namespace tavro
