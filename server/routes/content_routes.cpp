/*
 * Lists the message templates and call scripts an agent may use: shared rows with a null user_id
 * plus the agent's own, ordered by id. Each row is copied field by field into JSON. A script's
 * stored objections text is parsed into an array.
 */
#include "routes/server_context.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavro::server {

void registerContentRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    // Shared templates and scripts (no owner) plus the agent's own.
    routes.addAgent(HttpMethod::Get, QStringLiteral("/api/v1/templates"),
        [ctx](const HttpRequest &, const Agent &agent) {
            // Only id, name, channel and body reach the client; any other columns that SELECT *
            // fetches are dropped.
            QJsonArray templates;
            for (const Row &row :
                ctx->db.all(QStringLiteral("SELECT * FROM message_templates WHERE "
                                           "user_id IS NULL OR user_id = ? ORDER BY id"),
                    { agent.id }))
                templates.append(QJsonObject {
                    { QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong() },
                    { QStringLiteral("name"), row.value(QStringLiteral("name")).toString() },
                    { QStringLiteral("channel"), row.value(QStringLiteral("channel")).toString() },
                    { QStringLiteral("body"), row.value(QStringLiteral("body")).toString() } });
            return success(QJsonObject { { QStringLiteral("templates"), templates } });
        });
    routes.addAgent(HttpMethod::Get, QStringLiteral("/api/v1/scripts"),
        [ctx](const HttpRequest &, const Agent &agent) {
            // Objections are stored as JSON text. QJsonDocument::fromJson turns invalid text or a
            // non-array value into an empty array instead of an error.
            QJsonArray scripts;
            for (const Row &row :
                ctx->db.all(QStringLiteral("SELECT * FROM call_scripts WHERE "
                                           "user_id IS NULL OR user_id = ? ORDER BY id"),
                    { agent.id }))
                scripts.append(QJsonObject {
                    { QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong() },
                    { QStringLiteral("name"), row.value(QStringLiteral("name")).toString() },
                    { QStringLiteral("greeting"),
                        row.value(QStringLiteral("greeting")).toString() },
                    { QStringLiteral("objections_json"),
                        QJsonDocument::fromJson(
                            row.value(QStringLiteral("objections")).toByteArray())
                            .array() } });
            return success(QJsonObject { { QStringLiteral("scripts"), scripts } });
        });
}

} // namespace tavro::server
