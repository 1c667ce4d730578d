#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace tavro::server {

class IoThreads;

// The server's work (routes, database, JSON), run on the IoThreads beside the network events.
// Jobs are queued in lanes (one per agent or client address) and taken one from each waiting lane
// in turn, so that one client's hundred slow requests delay another client's request by about one
// job, not by a hundred. At most maxRunning jobs run at once (one fewer than the threads), so a
// thread is always free for the network however slow the jobs are. Within a lane jobs start in
// the order posted. Safe to use from any thread.
class WorkerPool {
public:
    using Job = std::function<void()>;

    WorkerPool(IoThreads &threads, int maxRunning);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(const QByteArray &lane, Job job);
    // Queues the job in its lane once delayMs have passed.
    void postAfter(qint64 delayMs, const QByteArray &lane, Job job);
    // Takes no more jobs and drops those waiting (the threads are stopped by their owner).
    void stop();

private:
    struct Lane {
        std::deque<Job> jobs;
        bool waiting = false; // in _turns
        bool quiet = false; // empty, kept for its next job
    };
    void enqueue(const QByteArray &lane, Job job); // with _mutex held
    void schedule(); // with _mutex held: one more runner, when allowed
    void runNext();

    IoThreads &_threads;
    const int _maxRunning;
    std::mutex _mutex;
    std::unordered_map<QByteArray, Lane> _lanes;
    std::deque<QByteArray> _turns; // lanes with jobs, in the order they get their next turn
    int _running = 0; // runners scheduled or running
    std::size_t _quietLanes = 0;
    bool _stopping = false;
};

} // namespace tavro::server
