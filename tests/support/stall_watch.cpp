#include "stall_watch.h"

#include <QTimer>
#include <chrono>
#include <cstdio>

namespace tavro::test {

namespace {

constexpr int kBeatMs = 10;

} // namespace

StallWatch::StallWatch(QObject *parent) : QObject(parent), _beat(new QTimer(this))
{
    _lastBeat = nowMs();
    _beat->setInterval(kBeatMs);
    _beat->setTimerType(Qt::PreciseTimer);
    connect(_beat, &QTimer::timeout, this, [this] {
        const qint64 now = nowMs();
        const qint64 gap = now - _lastBeat.exchange(now);
        if (gap > 50 && _stalls.size() < 1000)
            _stalls.append({ gap, _mark });
        if (gap > _longest) {
            _longest = gap;
            _longestAt = _mark;
        }
    });
    _beat->start();
    _thread = std::thread([this] { _watch(); });
}

StallWatch::~StallWatch()
{
    _stop = true;
    _thread.join();
}

qint64 StallWatch::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StallWatch::_watch()
{
    // Nothing to do but exist: a silence still going on is read by longestStallMs itself. The
    // thread only keeps the watch honest when the GUI thread never comes back (it reports the
    // silence through a log line once it passes a minute).
    bool reported = false;
    while (!_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const qint64 silence = nowMs() - _lastBeat;
        if (silence > 60000 && !reported) {
            reported = true;
            std::fprintf(stderr, "StallWatch: the GUI thread has not turned for %lld ms\n",
                static_cast<long long>(silence));
        } else if (silence < 1000) {
            reported = false;
        }
    }
}

qint64 StallWatch::longestStallMs() const
{
    return qMax<qint64>(_longest, nowMs() - _lastBeat - kBeatMs);
}

void StallWatch::reset()
{
    _lastBeat = nowMs();
    _longest = 0;
    _longestAt.clear();
    _stalls.clear();
}

QString StallWatch::longestStallAt() const
{
    return _longestAt;
}

QStringList StallWatch::stallsOver(qint64 ms) const
{
    QStringList out;
    for (const auto &[gap, at] : _stalls) {
        if (gap > ms)
            out << QStringLiteral("%1 ms while %2").arg(gap).arg(at);
    }
    return out;
}

void StallWatch::mark(const QString &what)
{
    _mark = what;
}

} // namespace tavro::test
