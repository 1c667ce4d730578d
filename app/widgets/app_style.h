#pragma once

#include <QFont>
#include <QString>

namespace tavro {

// The one application style sheet. Widgets opt in to a look with the dynamic property "role":
// QPushButton primary | secondary | text | danger | success | icon; QLabel title | heading |
// subtitle | muted | fieldCaption; QFrame divider; QScrollArea page.
QString applicationStyleSheet();

// "Segoe UI" where it exists (Windows), otherwise the closest sans-serif the system has.
QFont applicationFont();

} // namespace tavro
