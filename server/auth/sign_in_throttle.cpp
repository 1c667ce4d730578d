/*
 * Keeps three in-memory failure counts under one mutex: per client address, per account from all
 * addresses, and per address-and-account pair. Counts decay by one every kForgetOneMs after the
 * last failure. delayMs() returns the largest of the three delays, and recordSuccess() clears the
 * account and pair counts.
 */
#include "auth/sign_in_throttle.h"

namespace tavro::server {

namespace {

// Enough for a busy office behind one address; far fewer than a flood.
constexpr int kFreeAddressFailures = 100;
constexpr int kFreeAccountFailures = 3;
constexpr int kFreeSharedFailures = 10;
constexpr int kMaxKeys = 50000;

} // namespace

int SignInThrottle::failures(const QHash<QString, Count> &counts, const QString &key, qint64 now)
{
    const auto it = counts.constFind(key);
    if (it == counts.constEnd())
        return 0;
    // For example, four failures with the last one 65 s ago: 65000 / 30000 forgets two, leaving
    // two.
    const qint64 forgotten = qMax<qint64>(0, now - it->lastAt) / kForgetOneMs;
    return int(qMax<qint64>(0, it->failures - forgotten));
}

void SignInThrottle::add(QHash<QString, Count> &counts, const QString &key, qint64 now)
{
    // The decayed count becomes the new base, stamped with now, so decay restarts from this
    // failure.
    const int current = failures(counts, key, now);
    if (counts.size() >= kMaxKeys && !counts.contains(key)) {
        // Keep memory bounded: drop what has been forgiven, and if that is not enough, start over.
        for (auto it = counts.begin(); it != counts.end();)
            it = failures(counts, it.key(), now) == 0 ? counts.erase(it) : std::next(it);
        if (counts.size() >= kMaxKeys)
            counts.clear();
    }
    counts.insert(key, Count { qMin(current + 1, 1000), now });
}

qint64 SignInThrottle::delayMs(const QString &address, const QString &account, qint64 now)
{
    const std::lock_guard lock(_mutex);
    const int own = failures(_pairs, pairKey(address, account), now);
    const int shared = failures(_accounts, account, now);
    const int byAddress = failures(_addresses, address, now);
    qint64 delay = 0;
    if (own >= kFreeAccountFailures)
        delay
            = qMin<qint64>(kMaxAccountDelayMs, qint64(250) << qMin(own - kFreeAccountFailures, 8));
    if (shared >= kFreeSharedFailures)
        delay = qMax(delay,
            qMin<qint64>(kMaxSharedDelayMs, qint64(50) * (shared - kFreeSharedFailures + 1)));
    if (byAddress >= kFreeAddressFailures)
        delay = qMax(delay,
            qMin<qint64>(kMaxAddressDelayMs, qint64(50) * (byAddress - kFreeAddressFailures + 1)));
    return delay;
}

void SignInThrottle::recordFailure(const QString &address, const QString &account, qint64 now)
{
    const std::lock_guard lock(_mutex);
    add(_addresses, address, now);
    // An empty account counts only against the address.
    if (!account.isEmpty()) {
        add(_accounts, account, now);
        add(_pairs, pairKey(address, account), now);
    }
}

void SignInThrottle::recordSuccess(const QString &address, const QString &account)
{
    const std::lock_guard lock(_mutex);
    _accounts.remove(account);
    _pairs.remove(pairKey(address, account));
}

} // namespace tavro::server
