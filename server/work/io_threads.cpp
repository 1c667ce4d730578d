/*
 * Runs one Boost.Asio io_context on a fixed number of threads, each of which spins briefly before
 * it blocks. The constructor installs a work guard so that run_one waits rather than returning
 * while the queue is empty. start launches the threads once, each running State::run. stop sets
 * the stopping flag, stops the io_context and joins the threads. The threads hold a raw pointer to
 * State, so State must outlive them; the destructor calls stop, which joins them before State is
 * freed.
 */
#include "work/io_threads.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tavro::server {

namespace asio = boost::asio;

struct IoThreads::State {
    explicit State(int threads) : io(threads) { }
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::function<void()> beforeSleep;
    std::function<void()> threadEnd;
    std::vector<std::thread> threads;
    std::atomic<bool> stopping { false };
    bool started = false;

    void run()
    {
        using namespace std::chrono_literals;
        using Clock = std::chrono::steady_clock;
        auto lastWork = Clock::now();
        while (!stopping) {
            if (io.poll() > 0) {
                lastWork = Clock::now();
                continue;
            }
            // For 50 microseconds after the last handler, the thread yields and polls again
            // instead of sleeping, so work posted in a burst is picked up without a wake-up.
            if (Clock::now() - lastWork < 50us) {
                std::this_thread::yield();
                continue;
            }
            if (beforeSleep)
                beforeSleep();
            // Because of the work guard, run_one blocks until a handler runs, and it returns 0
            // only once the io_context is stopped.
            if (io.run_one() == 0)
                break; // stopped
            lastWork = Clock::now();
        }
        if (threadEnd)
            threadEnd();
    }
};

IoThreads::IoThreads(
    int threads, std::function<void()> beforeSleep, std::function<void()> threadEnd)
    : _state(std::make_unique<State>(qMax(1, threads))), _count(qMax(1, threads))
{
    _state->beforeSleep = std::move(beforeSleep);
    _state->threadEnd = std::move(threadEnd);
    _state->keepRunning.emplace(_state->io.get_executor());
}

IoThreads::~IoThreads()
{
    stop();
}

asio::io_context &IoThreads::io()
{
    return _state->io;
}

void IoThreads::start()
{
    if (_state->started)
        return;
    _state->started = true;
    for (int i = 0; i < _count; ++i)
        _state->threads.emplace_back([state = _state.get()] { state->run(); });
}

void IoThreads::stop()
{
    _state->stopping = true;
    _state->io.stop();
    for (std::thread &thread : _state->threads) {
        if (thread.joinable())
            thread.join();
    }
    _state->threads.clear();
}

} // namespace tavro::server
