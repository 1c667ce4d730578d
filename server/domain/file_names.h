#pragma once

#include <QString>

namespace tavro::server {

// The base name of a file name a client sent, reduced to something safe to show and store as
// text: no folders, no control characters, at most 120 characters; "attachment" when nothing is
// left.
QString safeDisplayName(const QString &clientFileName);

} // namespace tavro::server
