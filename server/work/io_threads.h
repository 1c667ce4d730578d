#pragma once

#include <QtGlobal>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace tavro::server {

// The threads that run the server: each serves connections (Boost.Asio events) and the worker
// pool's jobs alike, so a request is usually read, worked on and answered by one thread without
// handing it to another. A thread that just had work looks for more for a few microseconds
// before it sleeps. beforeSleep runs on a thread each time it is about to sleep, threadEnd as it
// ends (to let go of, or close, what it holds there).
class IoThreads {
public:
    explicit IoThreads(
        int threads, std::function<void()> beforeSleep = {}, std::function<void()> threadEnd = {});
    ~IoThreads();
    IoThreads(const IoThreads &) = delete;
    IoThreads &operator=(const IoThreads &) = delete;

    boost::asio::io_context &io();
    int count() const { return _count; }
    // Starts the threads (once); until then work only queues.
    void start();
    // Stops every thread after the handler it is running and joins them; what was queued stays
    // queued (and is destroyed with this object).
    void stop();

private:
    struct State;
    std::unique_ptr<State> _state;
    int _count;
};

} // namespace tavro::server
