#pragma once

#include <QHash>
#include <QString>
#include <mutex>

namespace tavro::server {

// Slows down repeated failures on the sign-in, code and reset routes. It never refuses outright,
// and what one client does costs another little: the steep delay for an account grows with the
// failures on that account from the same client address; failures on the account from elsewhere
// add a small delay at most (a flood from a stranger's address leaves the owner a fraction of a
// second slower); an address that fails very often is slowed down as a whole. Accounts are the
// e-mail address as typed, whether or not it exists, so the delay tells nothing about accounts.
// Failures are forgotten one by one as time passes. Safe to use from any thread.
class SignInThrottle {
public:
    static constexpr qint64 kForgetOneMs = 30 * 1000;
    static constexpr qint64 kMaxAccountDelayMs = 3000; // this address's failures on the account
    static constexpr qint64 kMaxSharedDelayMs = 500; // everyone's failures on the account
    static constexpr qint64 kMaxAddressDelayMs = 5000;

    // How long to hold an attempt for this address and account before working on it.
    qint64 delayMs(const QString &address, const QString &account, qint64 now);
    void recordFailure(const QString &address, const QString &account, qint64 now);
    // The account's failures are forgiven by a success; the address's own are not.
    void recordSuccess(const QString &address, const QString &account);

    static QString accountKey(const QString &email) { return email.trimmed().toLower(); }

private:
    struct Count {
        int failures = 0;
        qint64 lastAt = 0;
    };
    static int failures(const QHash<QString, Count> &counts, const QString &key, qint64 now);
    static void add(QHash<QString, Count> &counts, const QString &key, qint64 now);
    static QString pairKey(const QString &address, const QString &account)
    {
        return address + QLatin1Char('\n') + account;
    }

    std::mutex _mutex;
    QHash<QString, Count> _addresses;
    QHash<QString, Count> _accounts; // from every address
    QHash<QString, Count> _pairs; // account from one address
};

} // namespace tavro::server
