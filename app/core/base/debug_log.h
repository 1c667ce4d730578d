#pragma once

#include <QString>

namespace tavro {

// Writes "<prefix>: <error>" to the debug output through a throttle, so a failing periodic check
// cannot flood the log. Callers never pass tokens, passwords, codes or full phone numbers.
void debugLog(const QString &prefix, const QString &error);

// The same, but a given line is written once in the life of the process: for a state that a
// periodic check meets again and again (a tool that is not installed).
void debugLogOnce(const QString &prefix, const QString &error);

// Lines written so far (throttled ones excluded); tests read it to prove what was logged.
QStringList recentDebugLines();
void clearRecentDebugLines();

} // namespace tavro
