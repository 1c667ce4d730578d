/*
 * Runs password checks and hashes on a fixed pool of worker threads, fed by queue() and served by
 * next() in turn across client addresses. The per-address queues, the turn list, the abandoned
 * list, the waiting count and the stop flag are all guarded by _mutex, and idle threads sleep on
 * _wake until queue() adds work or stop() sets _stopping. Each piece carries a work callback that
 * reports a result and a drop callback that reports nothing.
 */
#include "auth/password_checker.h"

#include "auth/secrets.h"

#include <QtGlobal>

namespace tavro::server {

PasswordChecker::PasswordChecker(int threads)
{
    // qMax gives at least one thread even when threads is zero or negative.
    for (int i = 0; i < qMax(1, threads); ++i)
        _threads.emplace_back([this] { run(); });
}

PasswordChecker::~PasswordChecker()
{
    // Stopping here joins the threads before the members they use are destroyed.
    stop();
}

void PasswordChecker::stop()
{
    {
        const std::lock_guard lock(_mutex);
        // Set under the lock so a thread between testing _stopping and waiting cannot miss the
        // wake-up.
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread &thread : _threads) {
        if (thread.joinable())
            thread.join();
    }
    _threads.clear();
    // Pieces still queued are discarded here and the waiting count returns to zero.
    const std::lock_guard lock(_mutex);
    _byAddress.clear();
    _turns.clear();
    _abandoned.clear();
    _waiting = 0;
}

bool PasswordChecker::queue(const QString &address, Piece piece)
{
    {
        const std::lock_guard lock(_mutex);
        // _waiting counts pieces in the address queues and the abandoned list, not those being
        // worked.
        if (_stopping || _waiting >= kMaxWaiting)
            return false;
        std::deque<Piece> &pieces = _byAddress[address];
        if (int(pieces.size()) >= kMaxPerAddress) {
            if (pieces.empty())
                _byAddress.erase(address);
            return false;
        }
        // An address joins _turns only when its queue goes from empty to non-empty, so it appears
        // there at most once.
        if (pieces.empty())
            _turns.push_back(address);
        pieces.push_back(std::move(piece));
        ++_waiting;
    }
    _wake.notify_one();
    return true;
}

std::optional<PasswordChecker::Piece> PasswordChecker::next()
{
    // Each waiting address in turn; an abandoned piece at the front of its address's queue is
    // set aside as it comes up.
    while (!_turns.empty()) {
        // Example: with A holding three pieces and B one, the order served is A, B, A, A.
        const QString address = std::move(_turns.front());
        _turns.pop_front();
        const auto found = _byAddress.find(address);
        // An address in _turns always has a non-empty queue, so this lookup finds it.
        std::deque<Piece> &pieces = found->second;
        Piece piece = std::move(pieces.front());
        pieces.pop_front();
        if (pieces.empty())
            _byAddress.erase(found);
        else
            _turns.push_back(address);
        if (!piece.abandoned())
            return piece;
        // Abandoned pieces are returned only once no address has a live piece waiting.
        _abandoned.push_back(std::move(piece));
    }
    if (_abandoned.empty())
        return std::nullopt;
    Piece piece = std::move(_abandoned.front());
    _abandoned.pop_front();
    return piece;
}

void PasswordChecker::run()
{
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        // Too many set aside: the oldest go unworked.
        std::vector<Piece> dropped;
        while (int(_abandoned.size()) > kMaxAbandoned) {
            dropped.push_back(std::move(_abandoned.front()));
            _abandoned.pop_front();
            // Dropped pieces leave the count just as worked ones do.
            --_waiting;
        }
        if (!dropped.empty()) {
            // Drop callbacks run without the lock, so a done() that queues new work cannot
            // deadlock on the non-recursive mutex.
            lock.unlock();
            for (Piece &piece : dropped)
                piece.drop();
            lock.lock();
            // Looping back re-tests _stopping before looking for work.
            continue;
        }
        std::optional<Piece> piece = next();
        if (!piece) {
            // A spurious wake-up only repeats the loop.
            _wake.wait(lock);
            continue;
        }
        --_waiting;
        lock.unlock();
        // The work runs unlocked so other threads can queue and take pieces meanwhile; reset()
        // also destroys the captured callbacks before the lock is taken again.
        piece->work();
        piece.reset();
        lock.lock();
    }
}

bool PasswordChecker::verify(const QString &address, Gone gone, const QString &storedHash,
    const QString &password, std::function<void(std::optional<bool>)> done)
{
    // The work reports verifyPassword's result through done; the drop path reports nothing.
    return queue(address,
        Piece { std::move(gone),
            [storedHash, password, done] { done(verifyPassword(storedHash, password)); },
            [done] {
                done(std::nullopt);
            } });
}

bool PasswordChecker::hash(const QString &address, Gone gone, const QString &password,
    std::function<void(std::optional<QString>)> done)
{
    // Same shape as verify, with hashPassword's result passed to done.
    return queue(address,
        Piece { std::move(gone), [password, done] { done(hashPassword(password)); },
            [done] {
                done(std::nullopt);
            } });
}

} // namespace tavro::server
