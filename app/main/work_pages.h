#pragma once

class QWidget;

namespace tavro {

// The work page of `screen` (a WorkScreen::Screen), new; null for no such screen. The root
// application alone makes pages; the shell asks for each when it hosts it.
QWidget *createWorkPage(int screen);

} // namespace tavro
