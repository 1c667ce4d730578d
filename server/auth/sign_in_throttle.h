#pragma once

#include <QHash>
#include <QString>

namespace tavro::server {

// Slows down repeated failures on the sign-in, code and reset routes, per client address and per
// account (the e-mail address as typed, whether or not it exists, so the delay tells nothing about
// accounts). It never refuses outright: a stranger who fails on purpose makes the agent's next
// sign-in a few seconds slower, not impossible. Failures are forgotten one by one as time passes.
class SignInThrottle {
public:
    static constexpr qint64 kForgetOneMs = 30 * 1000;
    static constexpr qint64 kMaxAccountDelayMs = 3000;
    static constexpr qint64 kMaxAddressDelayMs = 5000;

    // How long to hold an attempt for this address and account before working on it.
    qint64 delayMs(const QString &address, const QString &account, qint64 now);
    void recordFailure(const QString &address, const QString &account, qint64 now);
    // The account's own failures are forgiven by a success; the address's are not.
    void recordSuccess(const QString &account);

    static QString accountKey(const QString &email) { return email.trimmed().toLower(); }

private:
    struct Count {
        int failures = 0;
        qint64 lastAt = 0;
    };
    int failures(const QHash<QString, Count> &counts, const QString &key, qint64 now) const;
    void add(QHash<QString, Count> &counts, const QString &key, qint64 now);

    QHash<QString, Count> _addresses;
    QHash<QString, Count> _accounts;
};

} // namespace tavro::server
