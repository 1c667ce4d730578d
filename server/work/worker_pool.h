#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavro::server {

// The threads that do the server's work (routes, database, JSON) away from the network threads.
// Jobs are queued in lanes (one per agent or client address) and the workers take one job from
// each waiting lane in turn, so that one client's hundred slow requests delay another client's
// request by about one job, not by a hundred. Within a lane jobs run in the order posted; jobs of
// one lane may still run at the same time on different workers.
class WorkerPool {
public:
    using Job = std::function<void()>;

    // threadEnd runs on each worker thread just before it ends (to close what it opened there).
    explicit WorkerPool(int threads, Job threadEnd = {});
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    void post(const QByteArray &lane, Job job);
    // Queues the job in its lane once delayMs have passed.
    void postAfter(qint64 delayMs, const QByteArray &lane, Job job);
    // Finishes the jobs already running, drops the rest, and joins the threads.
    void stop();
    int threadCount() const { return int(_threads.size()); }

private:
    using Clock = std::chrono::steady_clock;
    struct Lane {
        std::deque<Job> jobs;
        bool waiting = false; // in _turns
    };
    void run();
    void enqueue(const QByteArray &lane, Job job); // with _mutex held
    void releaseDueTimers(Clock::time_point now); // with _mutex held

    std::mutex _mutex;
    std::condition_variable _wake;
    int _sleeping = 0; // workers waiting on _wake
    std::atomic<int> _queued { 0 }; // jobs in lanes, read without the lock by spinning workers
    std::unordered_map<QByteArray, Lane> _lanes;
    std::deque<QByteArray> _turns; // lanes with jobs, in the order they get their next turn
    std::multimap<Clock::time_point, std::pair<QByteArray, Job>> _timers;
    bool _stopping = false;
    Job _threadEnd;
    std::vector<std::thread> _threads;
};

} // namespace tavro::server
