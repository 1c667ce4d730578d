/*
 * Shows and fills the agent's dialer queue. queue returns the entries in calling order and drops
 * any entry whose lead the agent can no longer read. bulkEnqueue checks that every requested lead
 * exists before it writes anything. It then adds the leads inside one Transaction, where leads
 * that are already queued count as skipped.
 */
#include "base/date_text.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "routes/server_context.h"

#include <QJsonArray>

namespace tavro::server {

namespace {

using Method = HttpMethod;

HttpResponse queue(ServerContext &context, const Agent &agent)
{
    // Calling order: higher priority first, then the longest waiting.
    const QList<Row> entries
        = context.db.all(QStringLiteral("SELECT * FROM dialer_queue WHERE user_id = ? "
                                        "ORDER BY priority DESC, created_at ASC, id ASC"),
            { agent.id });
    QJsonArray items;
    for (const Row &entry : entries) {
        // An entry whose lead lookup fails is left out.
        const qint64 leadId = entry.value(QStringLiteral("lead_id")).toLongLong();
        const std::optional<Row> lead = context.records.lead(agent.id, leadId);
        if (!lead)
            continue;
        // position counts only the items that are listed, so positions run 1 to n without gaps
        // even when entries were skipped. For the same reason total is the listed count, not the
        // row count.
        QJsonObject item { { QStringLiteral("id"), entry.value(QStringLiteral("id")).toLongLong() },
            { QStringLiteral("lead_id"), leadId },
            { QStringLiteral("priority"), entry.value(QStringLiteral("priority")).toLongLong() },
            { QStringLiteral("position"), items.size() + 1 },
            { QStringLiteral("status"), QStringLiteral("queued") },
            { QStringLiteral("queued_at"),
                isoMoment(entry.value(QStringLiteral("created_at")).toLongLong()) },
            { QStringLiteral("lead"), Records::leadJson(*lead) } };
        // scheduled_call_id appears only on entries that came from a callback.
        if (!entry.value(QStringLiteral("scheduled_call_id")).isNull())
            item.insert(QStringLiteral("scheduled_call_id"),
                entry.value(QStringLiteral("scheduled_call_id")).toLongLong());
        items.append(item);
    }
    return success(QJsonObject {
        { QStringLiteral("items"), items }, { QStringLiteral("total"), items.size() } });
}

HttpResponse bulkEnqueue(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    // At most 500 lead ids per request.
    const QList<qint64> leadIds = fields.requiredIdList(QStringLiteral("lead_ids"), 500);
    // Priority ranges from -1000 to 1000 and defaults to 0; a higher value is called earlier.
    const qint64 priority
        = fields.optionalInteger(QStringLiteral("priority"), -1000, 1000).value_or(0);
    if (!fields.ok())
        return failure(fields.error());
    // One unknown lead fails the whole request before any entry is written.
    for (const qint64 leadId : leadIds) {
        if (!context.records.lead(agent.id, leadId))
            return failure(notFound(QStringLiteral("Lead")));
    }

    Transaction transaction(context.db);
    int added = 0;
    const qint64 now = ServerClock::nowMs();
    for (const qint64 leadId : leadIds) {
        // A lead already waiting keeps its place.
        if (context.stores.queue.add(agent.id, leadId, priority, now))
            ++added;
    }
    if (!transaction.commit())
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The queue could not be saved."));
    // The skipped count is the ids sent minus the ids added; five ids with two already waiting
    // give 3 enqueued and 2 skipped.
    return success(QJsonObject { { QStringLiteral("enqueued_count"), added },
                       { QStringLiteral("skipped_count"), leadIds.size() - added } },
        QStringLiteral("%1 lead(s) added to the dialer queue.").arg(added));
}

} // namespace

void registerDialerRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addAgent(Method::Get, QStringLiteral("/api/v1/dialer/queue"),
        [ctx](const HttpRequest &, const Agent &agent) { return queue(*ctx, agent); });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/dialer/bulk-enqueue"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return bulkEnqueue(*ctx, request, agent);
        });
}

} // namespace tavro::server
