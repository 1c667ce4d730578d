#include "auth/password_checker.h"

#include "auth/secrets.h"

namespace tavro::server {

PasswordChecker::PasswordChecker(int threads, QObject *parent) : QObject(parent)
{
    _pool.setMaxThreadCount(qMax(1, threads));
}

PasswordChecker::~PasswordChecker()
{
    // Workers post their results to this object: they must be done before it goes.
    _pool.clear();
    _pool.waitForDone();
}

void PasswordChecker::verify(
    const QString &storedHash, const QString &password, std::function<void(bool)> done)
{
    ++_pending;
    _pool.start([this, storedHash, password, done = std::move(done)] {
        const bool matches = verifyPassword(storedHash, password);
        QMetaObject::invokeMethod(
            this,
            [this, matches, done] {
                --_pending;
                done(matches);
            },
            Qt::QueuedConnection);
    });
}

} // namespace tavro::server
