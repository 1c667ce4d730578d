#include "work/worker_pool.h"

#include "work/io_threads.h"

#include <QtGlobal>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace tavro::server {

namespace asio = boost::asio;

namespace {
constexpr std::size_t kKeptLanes = 256;
}

WorkerPool::WorkerPool(IoThreads &threads, int maxRunning)
    : _threads(threads), _maxRunning(qMax(1, maxRunning))
{ }

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    std::unordered_map<QByteArray, Lane> dropped;
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
        dropped.swap(_lanes);
        _turns.clear();
    }
    // Jobs may hold answers whose destruction touches other objects: dropped here, unlocked.
}

void WorkerPool::enqueue(const QByteArray &lane, Job job)
{
    if (_quietLanes > kKeptLanes) {
        // Many lanes went quiet: drop them.
        for (auto it = _lanes.begin(); it != _lanes.end();)
            it = it->second.waiting ? std::next(it) : _lanes.erase(it);
        _quietLanes = 0;
    }
    Lane &queued = _lanes[lane];
    queued.jobs.push_back(std::move(job));
    if (!queued.waiting) {
        if (queued.quiet) {
            queued.quiet = false;
            --_quietLanes;
        }
        queued.waiting = true;
        _turns.push_back(lane);
    }
}

void WorkerPool::schedule()
{
    if (_running >= _maxRunning || _turns.empty())
        return;
    ++_running;
    // Posted from one of the threads, it usually runs next on that same thread.
    asio::post(_threads.io(), [this] { runNext(); });
}

void WorkerPool::post(const QByteArray &lane, Job job)
{
    const std::lock_guard lock(_mutex);
    if (_stopping)
        return;
    enqueue(lane, std::move(job));
    schedule();
}

void WorkerPool::postAfter(qint64 delayMs, const QByteArray &lane, Job job)
{
    if (delayMs <= 0)
        return post(lane, std::move(job));
    auto timer
        = std::make_shared<asio::steady_timer>(_threads.io(), std::chrono::milliseconds(delayMs));
    timer->async_wait([this, timer, lane, job = std::move(job)](const auto &error) mutable {
        if (!error)
            post(lane, std::move(job));
    });
}

void WorkerPool::runNext()
{
    Job job;
    {
        const std::lock_guard lock(_mutex);
        if (_stopping || _turns.empty()) {
            --_running;
            return;
        }
        const QByteArray key = std::move(_turns.front());
        _turns.pop_front();
        const auto found = _lanes.find(key);
        job = std::move(found->second.jobs.front());
        found->second.jobs.pop_front();
        if (!found->second.jobs.empty()) {
            _turns.push_back(key); // back of the line: every other waiting lane goes first
        } else {
            // An agent's lane empties and fills again with every request: kept (up to a number
            // of them) rather than made anew each time.
            found->second.waiting = false;
            found->second.quiet = true;
            ++_quietLanes;
        }
    }
    try {
        job();
    } catch (...) {
        // A job answers its own failures; nothing may end the thread.
    }
    job = nullptr;
    const std::lock_guard lock(_mutex);
    --_running;
    if (!_stopping)
        schedule();
}

} // namespace tavro::server
