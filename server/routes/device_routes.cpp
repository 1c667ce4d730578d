/*
 * Reports the state of the agent's companion phone and of the desktop that made the request. The
 * companion id comes from the user row, with a derived id when none is stored. Its connected flag
 * comes from relay.isOnline, and its last_seen_at is the current server time rather than a stored
 * value. The desktop details come from the API token of this request. The desktop is always
 * reported as connected, and its device fields appear only when the token row is found.
 */
#include "base/date_text.h"
#include "base/server_clock.h"
#include "routes/server_context.h"

namespace tavro::server {

void registerDeviceRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addAgent(HttpMethod::Get, QStringLiteral("/api/v1/devices/status"),
        [ctx](const HttpRequest &, const Agent &agent) {
            const std::optional<Row> user = ctx->db.one(
                QStringLiteral("SELECT companion_device_id FROM users WHERE id = ?"), { agent.id });
            const std::optional<Row> desktop = ctx->db.one(
                QStringLiteral("SELECT device_id, platform, last_seen_at FROM api_tokens "
                               "WHERE id = ?"),
                { agent.tokenId });
            // A missing user row or an empty stored id both fall back to the derived id; agent 7
            // gets TAVRO-COMPANION-7.
            QString companionId
                = user ? user->value(QStringLiteral("companion_device_id")).toString() : QString();
            if (companionId.isEmpty())
                companionId = QStringLiteral("TAVRO-COMPANION-%1").arg(agent.id);
            const QJsonObject companion { { QStringLiteral("connected"), ctx->relay.isOnline() },
                { QStringLiteral("device_id"), companionId },
                { QStringLiteral("platform"), QStringLiteral("android") },
                { QStringLiteral("relay_step_ms"), ctx->relay.stepMs() },
                { QStringLiteral("last_seen_at"), isoMoment(ServerClock::nowMs()) } };
            QJsonObject desktopStatus { { QStringLiteral("connected"), true } };
            if (desktop) {
                desktopStatus.insert(QStringLiteral("device_id"),
                    desktop->value(QStringLiteral("device_id")).toString());
                desktopStatus.insert(QStringLiteral("platform"),
                    desktop->value(QStringLiteral("platform")).toString());
                desktopStatus.insert(QStringLiteral("last_seen_at"),
                    isoMoment(desktop->value(QStringLiteral("last_seen_at")).toLongLong()));
            }
            return success(QJsonObject { { QStringLiteral("mobile_companion"), companion },
                { QStringLiteral("desktop"), desktopStatus } });
        });
}

} // namespace tavro::server
