#include "work/worker_pool.h"

#include <QtGlobal>

namespace tavro::server {

WorkerPool::WorkerPool(int threads, Job threadEnd) : _threadEnd(std::move(threadEnd))
{
    for (int i = 0; i < qMax(1, threads); ++i)
        _threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    {
        const std::lock_guard lock(_mutex);
        if (_stopping && _threads.empty())
            return;
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread &thread : _threads) {
        if (thread.joinable())
            thread.join();
    }
    _threads.clear();
    // Jobs may hold replies whose destruction touches other objects: drop them here, in order.
    const std::lock_guard lock(_mutex);
    _lanes.clear();
    _turns.clear();
    _timers.clear();
}

void WorkerPool::enqueue(const QByteArray &lane, Job job)
{
    _queued.fetch_add(1, std::memory_order_relaxed);
    Lane &queued = _lanes[lane];
    queued.jobs.push_back(std::move(job));
    if (!queued.waiting) {
        queued.waiting = true;
        _turns.push_back(lane);
    }
}

void WorkerPool::post(const QByteArray &lane, Job job)
{
    bool wake = false;
    {
        const std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        enqueue(lane, std::move(job));
        wake = _sleeping > 0;
    }
    // A worker that is busy or still looking for work takes it without being woken.
    if (wake)
        _wake.notify_one();
}

void WorkerPool::postAfter(qint64 delayMs, const QByteArray &lane, Job job)
{
    if (delayMs <= 0)
        return post(lane, std::move(job));
    {
        const std::lock_guard lock(_mutex);
        if (_stopping)
            return;
        _timers.emplace(Clock::now() + std::chrono::milliseconds(delayMs),
            std::make_pair(lane, std::move(job)));
    }
    // The sleeping workers wait for the earliest timer they knew of: one must look again.
    _wake.notify_one();
}

void WorkerPool::releaseDueTimers(Clock::time_point now)
{
    while (!_timers.empty() && _timers.begin()->first <= now) {
        auto node = _timers.extract(_timers.begin());
        enqueue(node.mapped().first, std::move(node.mapped().second));
    }
}

void WorkerPool::run()
{
    using namespace std::chrono_literals;
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        releaseDueTimers(Clock::now());
        if (_turns.empty()) {
            // Under load the next job comes within microseconds: looking for it a little while
            // costs less than going to sleep and being woken for it.
            lock.unlock();
            const auto lookUntil = Clock::now() + 50us;
            while (_queued.load(std::memory_order_relaxed) == 0 && Clock::now() < lookUntil)
                std::this_thread::yield();
            lock.lock();
            releaseDueTimers(Clock::now());
            if (!_turns.empty() || _stopping)
                continue;
            ++_sleeping;
            if (_timers.empty())
                _wake.wait(lock);
            else
                _wake.wait_until(lock, _timers.begin()->first);
            --_sleeping;
            continue;
        }
        const QByteArray key = std::move(_turns.front());
        _turns.pop_front();
        const auto found = _lanes.find(key);
        Job job = std::move(found->second.jobs.front());
        found->second.jobs.pop_front();
        _queued.fetch_sub(1, std::memory_order_relaxed);
        if (found->second.jobs.empty())
            _lanes.erase(found);
        else
            _turns.push_back(key); // back of the line: every other waiting lane goes first
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job answers its own failures; nothing may end the worker.
        }
        job = nullptr;
        lock.lock();
    }
    lock.unlock();
    if (_threadEnd)
        _threadEnd();
}

} // namespace tavro::server
