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

template<typename Result>
void PasswordChecker::run(std::function<Result()> work, std::function<void(Result)> done)
{
    ++_pending;
    _pool.start([this, work = std::move(work), done = std::move(done)] {
        Result result = work();
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), done] {
                --_pending;
                done(result);
            },
            Qt::QueuedConnection);
    });
}

void PasswordChecker::verify(
    const QString &storedHash, const QString &password, std::function<void(bool)> done)
{
    run<bool>(
        [storedHash, password] { return verifyPassword(storedHash, password); }, std::move(done));
}

void PasswordChecker::hash(
    const QString &password, std::function<void(std::optional<QString>)> done)
{
    run<std::optional<QString>>([password] { return hashPassword(password); }, std::move(done));
}

} // namespace tavro::server
