#include "core/session/platform/secret_service_key.h"

#include "core/base/debug_log.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <qt6keychain/keychain.h>
#include <sodium.h>

namespace tavro {

namespace {

// The whole look-up (waiting for another one, reading, storing a new key) shares this limit:
// restore and sign-in both wait on it, and a session that cannot be sealed in time is simply
// not saved, as when there is no keychain at all.
std::chrono::milliseconds s_timeout { 4000 };

using Deadline = std::chrono::steady_clock::time_point;

std::chrono::milliseconds remaining(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Lets one key look-up run at a time, so two saves racing on a fresh keychain cannot each
// store a different key and leave a file sealed with the one that lost.
class KeyGate : public QObject {
    Q_OBJECT
public:
    static KeyGate *instance()
    {
        static KeyGate gate;
        return &gate;
    }
    bool busy = false;

Q_SIGNALS:
    void released();
};

class GateHold {
public:
    explicit GateHold(KeyGate *gate) : _gate(gate) { _gate->busy = true; }
    ~GateHold()
    {
        _gate->busy = false;
        Q_EMIT _gate->released();
    }
    GateHold(const GateHold &) = delete;
    GateHold &operator=(const GateHold &) = delete;

private:
    KeyGate *_gate;
};

struct JobResult {
    QKeychain::Error error = QKeychain::OtherError;
    QString message;
    QByteArray data;
};

// The keychain keeps a raw pointer to a running job, so a job that outlives the time limit is
// never deleted here: it is told to delete itself once it does finish.
QCoro::Task<JobResult> runJob(QKeychain::Job *job, Deadline deadline)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a clear-text copy in a settings file
    job->setKey(SecretServiceKey::keyName);
    job->start();
    const auto finished = co_await qCoro(
        job, &QKeychain::Job::finished, std::max(remaining(deadline), std::chrono::milliseconds(1)));
    if (!finished) {
        job->setAutoDelete(true);
        co_return JobResult { QKeychain::OtherError, QStringLiteral("keychain did not answer"),
            {} };
    }
    JobResult result { job->error(), job->errorString(), {} };
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        result.data = read->binaryData();
    job->deleteLater();
    co_return result;
}

} // namespace

std::chrono::milliseconds SecretServiceKey::timeout()
{
    return s_timeout;
}

void SecretServiceKey::setTimeout(std::chrono::milliseconds limit)
{
    s_timeout = limit;
}

QCoro::Task<std::optional<QByteArray>> SecretServiceKey::fetch(Mode mode)
{
    const Deadline deadline = std::chrono::steady_clock::now() + s_timeout;
    KeyGate *gate = KeyGate::instance();
    while (gate->busy) {
        const auto left = remaining(deadline);
        if (left.count() <= 0 || !co_await qCoro(gate, &KeyGate::released, left)) {
            debugLog(QStringLiteral("Session key"), QStringLiteral("keychain did not answer"));
            co_return std::nullopt;
        }
    }
    const GateHold hold(gate);

    const JobResult read
        = co_await runJob(new QKeychain::ReadPasswordJob(serviceName), deadline);
    if (read.error == QKeychain::NoError && read.data.size() == crypto_secretbox_KEYBYTES)
        co_return read.data;
    if (read.error != QKeychain::NoError && read.error != QKeychain::EntryNotFound) {
        debugLog(QStringLiteral("Session key"), read.message);
        co_return std::nullopt;
    }
    if (mode == Mode::ReadOnly)
        co_return std::nullopt;

    // Missing, or not a key of ours: nothing sealed with it can be opened, so replace it.
    if (sodium_init() < 0)
        co_return std::nullopt;
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));

    auto *write = new QKeychain::WritePasswordJob(serviceName);
    write->setBinaryData(key);
    const JobResult stored = co_await runJob(write, deadline);
    if (stored.error != QKeychain::NoError) {
        debugLog(QStringLiteral("Session key"), stored.message);
        co_return std::nullopt;
    }
    co_return key;
}

} // namespace tavro

#include "secret_service_key.moc"
