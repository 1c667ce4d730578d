#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace tavro::server {

class WebSocketSession;

// The companion phones connected right now: at most one per agent. A phone that connects while
// another is linked for the same agent takes its place, and the one it replaced is closed. Safe
// to use from any thread (sessions come and go on network threads, routes run on workers).
class CompanionLinks {
public:
    struct Link {
        std::shared_ptr<WebSocketSession> session;
        quint64 generation = 0;
        qint64 tokenId = 0; // the bearer token the phone signed in with
        QString deviceId;
        QSet<QByteArray> sent; // what this phone was already told ("call:12", "message:5")
    };

    // Links the session as the agent's phone; returns its generation and the session it replaced
    // (to be closed by the caller, outside this object's lock).
    std::pair<quint64, std::shared_ptr<WebSocketSession>> attach(
        qint64 agentId, qint64 tokenId, std::shared_ptr<WebSocketSession> session);
    // Forgets the agent's link if it is still this generation (a replaced phone's late goodbye
    // leaves its successor alone); true when it was.
    bool detach(qint64 agentId, quint64 generation);

    std::optional<Link> link(qint64 agentId) const;
    bool isOnline(qint64 agentId) const { return link(agentId).has_value(); }
    bool isCurrent(qint64 agentId, quint64 generation) const;
    void setDeviceId(qint64 agentId, quint64 generation, const QString &deviceId);
    // Queues a frame for the agent's phone; false when none is connected.
    bool send(qint64 agentId, QByteArray frame) const;
    // As send, but only the first time this phone is told about `key`: a command offered both by
    // the route that made it and by the catch-up of a phone that has just connected goes once.
    bool sendOnce(qint64 agentId, const QByteArray &key, QByteArray frame);
    int count() const;

private:
    mutable std::mutex _mutex;
    QHash<qint64, Link> _links;
    quint64 _nextGeneration = 1;
};

} // namespace tavro::server
