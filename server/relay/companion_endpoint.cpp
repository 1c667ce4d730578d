/*
 * Wires the companion WebSocket route: each upgraded connection gets a LinkState shared by its
 * three handlers. opened attaches the session to the relay's links, closes the session it
 * replaced, greets the phone and queues a catch-up on the agent's lane. received moves each frame
 * onto the same lane, where the token is rechecked and the report is parsed and applied only while
 * this link is still current. closed detaches by generation, so a replaced link cannot remove its
 * successor.
 */
#include "relay/companion_endpoint.h"

#include "http/upgraded_stream.h"
#include "http/web_socket_session.h"
#include "routes/server_context.h"

namespace tavro::server {

namespace {

using Session = std::shared_ptr<WebSocketSession>;

// One phone's link: which agent and which of the agent's links it is.
struct LinkState {
    qint64 agentId = 0;
    qint64 tokenId = 0;
    // Stays 0 until opened runs; attach never hands out 0.
    quint64 generation = 0;
    QByteArray lane; // the agent's lane of the worker pool: reports keep their order
};

bool tokenStillValid(Database &db, qint64 tokenId)
{
    const std::optional<Row> row
        = db.one(QStringLiteral("SELECT revoked_at FROM api_tokens WHERE id = ?"), { tokenId });
    // A token row that no longer exists counts as invalid, just like a revoked one.
    return row && row->value(QStringLiteral("revoked_at")).isNull();
}

void opened(ServerContext *context, const std::shared_ptr<LinkState> &link, const Session &session)
{
    auto [generation, replaced]
        = context->relay.links().attach(link->agentId, link->tokenId, session);
    link->generation = generation;
    if (replaced) {
        // The farewell is queued before the close, so it reaches the old phone before the close
        // frame.
        replaced->send(companion::replacedMessage());
        replaced->close();
    }
    session->send(companion::welcomeMessage(context->relay.deviceId(link->agentId, QString())));
    context->work.post(link->lane, [context, agentId = link->agentId, generation] {
        // Checked on the worker, since the phone may have been replaced before this work ran.
        if (context->relay.links().isCurrent(agentId, generation))
            context->relay.catchUp(agentId);
    });
}

void received(ServerContext *context, const std::shared_ptr<LinkState> &link,
    const Session &session, const QByteArray &frame)
{
    // Posting to the agent's lane keeps the network thread quick and processes frames in the order
    // they came.
    context->work.post(link->lane, [context, link, session, frame] {
        if (!tokenStillValid(context->db, link->tokenId)) {
            session->send(companion::errorMessage(QStringLiteral("signed out")));
            session->close();
            return;
        }
        const companion::ReadReport read = companion::readReport(frame);
        // A malformed report gets an error but leaves the link open.
        if (!read.report) {
            session->send(companion::errorMessage(read.error));
            return;
        }
        // A replaced phone's last words are not the agent's phone's any more.
        if (!context->relay.links().isCurrent(link->agentId, link->generation))
            return;
        const QString problem = context->relay.apply(link->agentId, link->generation, *read.report);
        if (!problem.isEmpty())
            session->send(companion::errorMessage(problem));
    });
}

} // namespace

void registerCompanionEndpoint(RouteRegistry &routes, ServerContext &context)
{
    // Handlers keep this raw pointer, so the context must outlive every session.
    ServerContext *ctx = &context;
    routes.addAgentUpgrade(QStringLiteral("/api/v1/companion/link"),
        [ctx](const Agent &agent, std::unique_ptr<UpgradedStream> stream) {
            auto link = std::make_shared<LinkState>();
            link->agentId = agent.id;
            link->tokenId = agent.tokenId;
            // For agent 42 the lane is "companion:42"; successive phones of one agent share it, so
            // catch-up and reports stay ordered across a replacement.
            link->lane = QByteArrayLiteral("companion:") + QByteArray::number(agent.id);
            WebSocketSession::Handlers handlers;
            handlers.opened = [ctx, link](const Session &session) {
                opened(ctx, link, session);
            };
            handlers.received = [ctx, link](const Session &session, const QByteArray &frame) {
                received(ctx, link, session, frame);
            };
            // A failed handshake calls no handler, so nothing attached is left behind.
            handlers.closed = [ctx, link] {
                ctx->relay.links().detach(link->agentId, link->generation);
            };
            WebSocketSession::start(
                std::move(stream), std::move(handlers), companion::kMaxFrameBytes);
        });
}

} // namespace tavro::server
