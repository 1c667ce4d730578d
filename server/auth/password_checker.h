#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace tavro::server {

// Checks passwords, and hashes new ones for resets, on a small pool of worker threads: one argon2id
// run costs about 100 ms, and on the request thread a handful of sign-ins would stall every agent's
// status poll behind them. One worker by default: a sign-in flood then costs at most one core, and
// the request thread keeps another (the flood benchmark's status-poll p99 is three times lower than
// with two workers).
class PasswordChecker : public QObject {
    Q_OBJECT
public:
    explicit PasswordChecker(int threads = 1, QObject *parent = nullptr);
    ~PasswordChecker() override;

    // done(matches) runs later on this object's thread, never inside verify().
    void verify(const QString &storedHash, const QString &password, std::function<void(bool)> done);
    // A new password's hash costs the same: done(hash) runs as verify's done does, with nothing
    // when hashing failed.
    void hash(const QString &password, std::function<void(std::optional<QString>)> done);
    int pending() const { return _pending; }

private:
    // Runs work() on a worker and hands its result to done() back on this object's thread.
    template<typename Result>
    void run(std::function<Result()> work, std::function<void(Result)> done);

    QThreadPool _pool;
    int _pending = 0;
};

} // namespace tavro::server
