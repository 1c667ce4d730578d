#pragma once

#include "http/connection_limits.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QSet>

namespace tavro::server {

class RequestGuard;

// What the listener and its connection guards share: the limits, the open connections (for the
// time sweep) and how many each client address holds. Shared by pointer so that guards deleted
// with their sockets during the listener's own destruction still find it.
class ConnectionBook {
public:
    explicit ConnectionBook(ConnectionLimits limits) : limits(limits) { _clock.start(); }

    ConnectionLimits limits;
    LargeBodyPolicy largeBodies;
    RefusalLog refusalLog;
    QSet<RequestGuard *> guards;

    qint64 nowMs() const { return _clock.elapsed(); }

    // Counts a new connection from address; false (nothing counted) when it already holds the most
    // it may.
    bool openFrom(const QHostAddress &address)
    {
        int &open = _openByAddress[address];
        if (open >= limits.maxConnectionsPerAddress) {
            if (open == 0)
                _openByAddress.remove(address);
            return false;
        }
        ++open;
        return true;
    }
    void closedFrom(const QHostAddress &address)
    {
        const auto found = _openByAddress.find(address);
        if (found != _openByAddress.end() && --*found <= 0)
            _openByAddress.erase(found);
    }
    int openFromCount(const QHostAddress &address) const { return _openByAddress.value(address); }

private:
    QElapsedTimer _clock;
    QHash<QHostAddress, int> _openByAddress;
};

} // namespace tavro::server
