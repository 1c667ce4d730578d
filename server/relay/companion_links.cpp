/*
 * Keeps at most one Link per agent in a hash guarded by one mutex, each link tagged with a
 * generation from an increasing counter. attach overwrites the agent's entry. detach and
 * setDeviceId act only when the generation still matches, so calls from a replaced session change
 * nothing. send and sendOnce copy the session pointer under the lock and call into the session
 * after releasing it.
 */
#include "relay/companion_links.h"

#include "http/web_socket_session.h"

namespace tavro::server {

std::pair<quint64, std::shared_ptr<WebSocketSession>> CompanionLinks::attach(
    qint64 agentId, qint64 tokenId, std::shared_ptr<WebSocketSession> session)
{
    std::lock_guard lock(_mutex);
    std::shared_ptr<WebSocketSession> replaced;
    if (const auto previous = _links.constFind(agentId); previous != _links.cend())
        replaced = previous->session;
    // Generations start at 1: the first phone gets 1 and its replacement 2, so a late
    // detach(agent, 1) returns false.
    const quint64 generation = _nextGeneration++;
    // The new link starts with an empty sent set, so a new phone is told everything again.
    _links.insert(agentId, Link { std::move(session), generation, tokenId, {} });
    return { generation, replaced };
}

bool CompanionLinks::detach(qint64 agentId, quint64 generation)
{
    std::lock_guard lock(_mutex);
    const auto current = _links.find(agentId);
    if (current == _links.end() || current->generation != generation)
        return false;
    _links.erase(current);
    return true;
}

std::optional<CompanionLinks::Link> CompanionLinks::link(qint64 agentId) const
{
    std::lock_guard lock(_mutex);
    const auto current = _links.constFind(agentId);
    if (current == _links.cend())
        return std::nullopt;
    // Returns a copy, so the caller reads it without holding the lock.
    return *current;
}

bool CompanionLinks::isCurrent(qint64 agentId, quint64 generation) const
{
    std::lock_guard lock(_mutex);
    const auto current = _links.constFind(agentId);
    return current != _links.cend() && current->generation == generation;
}

void CompanionLinks::setDeviceId(qint64 agentId, quint64 generation, const QString &deviceId)
{
    std::lock_guard lock(_mutex);
    const auto current = _links.find(agentId);
    if (current != _links.end() && current->generation == generation)
        current->deviceId = deviceId;
}

bool CompanionLinks::send(qint64 agentId, QByteArray frame) const
{
    std::shared_ptr<WebSocketSession> session;
    {
        std::lock_guard lock(_mutex);
        const auto current = _links.constFind(agentId);
        if (current == _links.cend())
            return false;
        session = current->session;
    }
    // Called outside the lock so the session's own work never runs under this mutex.
    session->send(std::move(frame));
    return true;
}

bool CompanionLinks::sendOnce(qint64 agentId, const QByteArray &key, QByteArray frame)
{
    std::shared_ptr<WebSocketSession> session;
    {
        std::lock_guard lock(_mutex);
        const auto current = _links.find(agentId);
        // Keys are kept per link: a repeat to the same phone is refused, while a replacing phone
        // starts afresh.
        if (current == _links.end() || current->sent.contains(key))
            return false;
        current->sent.insert(key);
        session = current->session;
    }
    session->send(std::move(frame));
    return true;
}

int CompanionLinks::count() const
{
    std::lock_guard lock(_mutex);
    return int(_links.size());
}

} // namespace tavro::server
