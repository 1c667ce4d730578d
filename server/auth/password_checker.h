#pragma once

#include <QHashFunctions>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavro::server {

// Checks passwords, and hashes new ones for resets, on threads of their own: one argon2id run
// costs about 100 ms, so these are the server's scarcest resource and are shared out fairly.
// Work waits in one queue per client address, and the threads take one piece from each waiting
// address in turn: a flood from one address delays another address's sign-in by about one check,
// not by the flood. One address may have only kMaxPerAddress pieces waiting. A piece whose client
// has closed its side of the connection is not worked on while any other piece waits; beyond
// kMaxAbandoned such pieces the oldest are dropped unworked. One thread by default: a sign-in
// flood then costs at most one core.
class PasswordChecker {
public:
    static constexpr int kMaxPerAddress = 8;
    static constexpr int kMaxWaiting = 1024;
    static constexpr int kMaxAbandoned = 64;

    using Gone = std::shared_ptr<const std::atomic<bool>>;

    explicit PasswordChecker(int threads = 1);
    ~PasswordChecker();
    PasswordChecker(const PasswordChecker &) = delete;
    PasswordChecker &operator=(const PasswordChecker &) = delete;

    // Queues a check; false (nothing queued) when the address or the server has too much waiting.
    // done(matches) runs later on a hashing thread; done(nothing) when the piece was dropped.
    bool verify(const QString &address, Gone gone, const QString &storedHash,
        const QString &password, std::function<void(std::optional<bool>)> done);
    // The same for a new password's hash: done(hash), or nothing when hashing failed or the
    // piece was dropped.
    bool hash(const QString &address, Gone gone, const QString &password,
        std::function<void(std::optional<QString>)> done);
    void stop();

private:
    struct Piece {
        Gone gone;
        std::function<void()> work;
        std::function<void()> drop;
        bool abandoned() const { return gone && gone->load(); }
    };
    bool queue(const QString &address, Piece piece);
    std::optional<Piece> next(); // with _mutex held
    void run();

    std::mutex _mutex;
    std::condition_variable _wake;
    std::unordered_map<QString, std::deque<Piece>> _byAddress;
    std::deque<QString> _turns;
    std::deque<Piece> _abandoned;
    int _waiting = 0;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

} // namespace tavro::server
