/*
 * Hands a feed over in timed turns. start resets the state and runs the first turn at once. Each
 * _next call hands over ranges until kBudgetMs passes, then queues itself with a zero timer. A
 * serial, bumped by every start and cancel, marks the current feed, and a turn seeing another
 * serial stops.
 */
#include "widgets/slice_feeder.h"

#include <QTimer>

namespace tavro {

SliceFeeder::SliceFeeder(QObject *parent) : QObject(parent) { }

void SliceFeeder::start(int count, Step step, std::function<void()> done)
{
    if (_running)
        _end();
    ++_serial;
    _step = std::move(step);
    _done = std::move(done);
    _count = qMax(0, count);
    _at = 0;
    _chunk = 64;
    _slices = 0;
    _running = true;
    _next();
}

void SliceFeeder::cancel()
{
    if (!_running)
        return;
    ++_serial;
    _step = {};
    _done = {};
    _end();
}

void SliceFeeder::_end()
{
    _running = false;
    emit ended();
}

void SliceFeeder::_next()
{
    const quint64 serial = _serial;
    QElapsedTimer clock;
    clock.start();
    // Chunks grow while they are quick and shrink when slow, so one turn stays near the budget
    // whatever a row costs.
    while (_at < _count && clock.elapsed() < kBudgetMs) {
        const int to = qMin(_count, _at + _chunk);
        QElapsedTimer chunkClock;
        chunkClock.start();
        const Step step = _step; // the step may start another feed
        step(_at, to);
        // A step that started or cancelled a feed changed the serial, so this turn must not move
        // the new feed's position.
        if (serial != _serial)
            return;
        _at = to;
        ++_slices;
        const qint64 spent = chunkClock.elapsed();
        if (spent < kBudgetMs / 4)
            _chunk = qMin(_chunk * 2, 4096);
        else if (spent > kBudgetMs)
            _chunk = qMax(1, _chunk / 2);
    }
    if (_at < _count) {
        QTimer::singleShot(0, this, [this, serial] {
            if (serial == _serial)
                _next();
        });
        return;
    }
    // done is taken and the state cleared before the call, so done may start another feed. ended
    // is then emitted only if it did not.
    const std::function<void()> done = std::move(_done);
    _step = {};
    _done = {};
    _running = false;
    if (done)
        done();
    if (serial == _serial && !_running)
        emit ended();
}

} // namespace tavro
