/*
 * Throttles debug output through one process-wide state: each one-second window lets at most
 * twenty lines through, the last two hundred written lines are kept for tests, and lines sent once
 * are remembered.
 */
#include "core/base/debug_log.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSet>
#include <QStringList>

namespace tavro {

namespace {

constexpr int kBurst = 20; // lines allowed per window
constexpr qint64 kWindowMs = 1000; // throttle window
constexpr int kKeep = 200; // lines kept for tests

struct LogState {
    QElapsedTimer window;
    int written = 0;
    QStringList recent;
    QSet<QString> once;
};

LogState &state()
{
    static LogState s;
    return s;
}

} // namespace

void debugLog(const QString &prefix, const QString &error)
{
    LogState &s = state();
    // The window restarts on the first call ever and on the first call more than a second after it
    // began; the 21st line inside one window is counted but dropped.
    if (!s.window.isValid() || s.window.elapsed() > kWindowMs) {
        s.window.start();
        s.written = 0;
    }
    if (++s.written > kBurst)
        return;
    const QString line = prefix + QStringLiteral(": ") + error;
    qDebug().noquote() << line;
    s.recent.append(line);
    if (s.recent.size() > kKeep)
        s.recent.removeFirst();
}

void debugLogOnce(const QString &prefix, const QString &error)
{
    const QString line = prefix + QStringLiteral(": ") + error;
    // The line is marked as seen before the throttle decides, so a once-line the throttle drops is
    // never written later.
    if (state().once.contains(line))
        return;
    state().once.insert(line);
    debugLog(prefix, error);
}

QStringList recentDebugLines()
{
    return state().recent;
}

void clearRecentDebugLines()
{
    state().recent.clear();
    state().once.clear();
    state().written = 0;
}

} // namespace tavro
