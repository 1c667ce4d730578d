/*
 * Serves an agent's callbacks: listing them by filter, creating, rescheduling and completing them,
 * and lifting due ones into the dialer queue. kDueWindowMs is shared by the due and upcoming
 * filters and by autoQueueDue, so a pending, auto-queued callback listed as due is one
 * autoQueueDue will pick up. reschedule and complete change the callback and release its queue
 * entry in one transaction. autoQueueDue skips callbacks that a dialer_queue row already names.
 */
#include "base/date_text.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "routes/server_context.h"

#include <QJsonArray>

namespace tavro::server {

namespace {

using Method = HttpMethod;

// A callback counts as due from 15 minutes before its time on.
constexpr qint64 kDueWindowMs = 15 * 60 * 1000;

HttpResponse scheduledCalls(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    // An absent filter reads as empty and is treated as all.
    const QString filter = request.query().queryItemValue(QStringLiteral("filter"));
    const qint64 now = ServerClock::nowMs();
    const QDate today = ServerClock::now().date();
    // Today is the server clock's local day, from its start up to the next day's start.
    const qint64 dayStart = today.startOfDay().toMSecsSinceEpoch();
    const qint64 dayEnd = today.addDays(1).startOfDay().toMSecsSinceEpoch();

    // The filters only append conditions. Values are bound as parameters, and the status literal
    // is the only text written into the SQL.
    static const QString base = QStringLiteral(
        "SELECT s.*, u.name AS agent_name FROM scheduled_calls s JOIN users u ON u.id = s.user_id "
        "WHERE s.user_id = ? ");
    static const QString order = QStringLiteral(" ORDER BY s.scheduled_at ASC, s.id ASC");
    QList<Row> rows;
    // all covers every status; the other filters show only pending callbacks.
    if (filter.isEmpty() || filter == QLatin1String("all")) {
        rows = context.db.all(base + order, { agent.id });
    } else if (filter == QLatin1String("due")) {
        // due and upcoming split pending callbacks at now plus 15 minutes. At 10:00, a callback
        // for 10:10 or one overdue since 09:00 is due, while one for 10:20 is upcoming.
        rows = context.db.all(
            base + QStringLiteral("AND s.status = 'pending' AND s.scheduled_at <= ?") + order,
            { agent.id, now + kDueWindowMs });
    } else if (filter == QLatin1String("upcoming")) {
        rows = context.db.all(
            base + QStringLiteral("AND s.status = 'pending' AND s.scheduled_at > ?") + order,
            { agent.id, now + kDueWindowMs });
    } else if (filter == QLatin1String("today")) {
        // The range is half-open, so a callback at the next midnight belongs to tomorrow.
        rows = context.db.all(base
                + QStringLiteral("AND s.status = 'pending' AND s.scheduled_at >= ? "
                                 "AND s.scheduled_at < ?")
                + order,
            { agent.id, dayStart, dayEnd });
    } else {
        return failure(invalidField(QStringLiteral("filter"),
            QStringLiteral("The filter must be one of: due, today, upcoming, all.")));
    }
    QJsonArray calls;
    for (const Row &row : rows)
        calls.append(context.records.scheduledCallJson(row));
    // The answer echoes the filter, with an empty one shown as all.
    return success(QJsonObject { { QStringLiteral("scheduled_calls"), calls },
        { QStringLiteral("filter"), filter.isEmpty() ? QStringLiteral("all") : filter },
        { QStringLiteral("total"), calls.size() } });
}

// Returns epoch milliseconds, or nullopt after recording a failure in fields. Callers may
// dereference the result only after fields.ok() succeeds.
std::optional<qint64> readScheduledAt(JsonFields &fields)
{
    const QString text = fields.requiredText(QStringLiteral("scheduled_at"), 40);
    if (!fields.ok())
        return std::nullopt;
    const QDateTime when = parseClientDateTime(text);
    if (!when.isValid()) {
        fields.fail(QStringLiteral("scheduled_at"),
            QStringLiteral(
                "The scheduled at field must be a date and time such as 2024-05-01 14:30:00."));
        return std::nullopt;
    }
    return when.toMSecsSinceEpoch();
}

HttpResponse scheduleCall(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    // All fields are read before fields.ok() is tested, and lead ownership is checked only once
    // the body is well formed.
    const qint64 leadId = fields.requiredInteger(QStringLiteral("lead_id"), 1, 1000000000000000LL);
    const QString title = fields.optionalText(QStringLiteral("title"), 200).value_or(QString());
    const std::optional<qint64> when = readScheduledAt(fields);
    const std::optional<QString> notes = fields.optionalText(QStringLiteral("notes"), 5000);
    // auto_queue defaults to true when the body leaves it out.
    const bool autoQueue = fields.optionalFlag(QStringLiteral("auto_queue")).value_or(true);
    if (!fields.ok())
        return failure(fields.error());
    if (!context.records.lead(agent.id, leadId))
        return failure(notFound(QStringLiteral("Lead")));

    NewScheduledCall callback;
    callback.userId = agent.id;
    callback.leadId = leadId;
    // An empty title leaves NewScheduledCall's own default in place.
    if (!title.isEmpty())
        callback.title = title;
    callback.notes = notes.value_or(QString());
    callback.scheduledAt = *when;
    callback.autoQueue = autoQueue;
    callback.createdAt = ServerClock::nowMs();
    const auto id = context.stores.callbacks.insert(callback);
    // A failed insert and a row that cannot be read back both get the same 500.
    const std::optional<Row> row = id ? context.records.scheduledCall(agent.id, *id) : std::nullopt;
    if (!row)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The callback could not be saved."));
    return success(context.records.scheduledCallJson(*row), QStringLiteral("Callback scheduled."));
}

HttpResponse reschedule(
    ServerContext &context, const HttpRequest &request, const Agent &agent, qint64 id)
{
    // Existence is checked before the body is read, so an unknown id gets 404 even with a
    // malformed body.
    if (!context.records.scheduledCall(agent.id, id))
        return failure(notFound(QStringLiteral("Callback")));
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const std::optional<qint64> when = readScheduledAt(fields);
    const std::optional<QString> notes = fields.optionalText(QStringLiteral("notes"), 5000);
    if (!fields.ok())
        return failure(fields.error());
    // A rescheduled callback is wanted again, even if it had been ticked off; its queue entry
    // waited for the old time, and auto-queue-due queues it again when the new one comes.
    Transaction transaction(context.db);
    context.stores.queue.releaseCallback(agent.id, id);
    context.stores.callbacks.reschedule(agent.id, id, *when, notes.value_or(QString()));
    // The release and the new time go through one transaction, and a failed commit is answered
    // 500.
    if (!transaction.commit())
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The callback could not be saved."));
    return success(context.records.scheduledCallJson(*context.records.scheduledCall(agent.id, id)),
        QStringLiteral("Callback rescheduled."));
}

HttpResponse complete(ServerContext &context, const Agent &agent, qint64 id)
{
    if (!context.records.scheduledCall(agent.id, id))
        return failure(notFound(QStringLiteral("Callback")));
    Transaction transaction(context.db);
    // Completion is stamped with the server clock's current time.
    context.stores.callbacks.complete(agent.id, id, ServerClock::nowMs());
    // A queue entry that was there only for this callback has served its purpose.
    context.stores.queue.releaseCallback(agent.id, id);
    if (!transaction.commit())
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The callback could not be saved."));
    return success(context.records.scheduledCallJson(*context.records.scheduledCall(agent.id, id)),
        QStringLiteral("Callback completed."));
}

HttpResponse autoQueueDue(ServerContext &context, const Agent &agent)
{
    const qint64 now = ServerClock::nowMs();
    // Picks pending, auto-queued callbacks due within the window that no dialer_queue row names
    // yet. Calling this twice therefore does not pick the same callback again.
    const QList<Row> due = context.db.all(
        QStringLiteral(
            "SELECT s.id, s.lead_id FROM scheduled_calls s WHERE s.user_id = ? "
            "AND s.status = 'pending' AND s.auto_queue = 1 AND s.scheduled_at <= ? "
            "AND NOT EXISTS (SELECT 1 FROM dialer_queue q WHERE q.scheduled_call_id = s.id) "
            "ORDER BY s.scheduled_at ASC, s.id ASC"),
        { agent.id, now + kDueWindowMs });
    if (due.isEmpty())
        return success(QJsonObject { { QStringLiteral("queued_count"), 0 } },
            QStringLiteral("No due callbacks to queue."));

    // Above everything already waiting, in the order the callbacks fell due.
    const qint64 top = qMax<qint64>(100, context.stores.queue.topPriority(agent.id, 0) + 1);
    Transaction transaction(context.db);
    int queued = 0;
    // queued counts only the callbacks for which liftForCallback reports true.
    for (const Row &callback : due) {
        // A lead already in the queue moves up instead of being queued twice.
        if (context.stores.queue.liftForCallback(agent.id,
                callback.value(QStringLiteral("lead_id")).toLongLong(),
                callback.value(QStringLiteral("id")).toLongLong(), top, now))
            ++queued;
    }
    // All lifts are committed together, and a failed commit is answered 500.
    if (!transaction.commit())
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The queue could not be saved."));
    return success(QJsonObject { { QStringLiteral("queued_count"), queued } },
        QStringLiteral("%1 due callback(s) moved to the top of the queue.").arg(queued));
}

} // namespace

void registerSchedulerRoutes(RouteRegistry &routes, ServerContext &context)
{
    // The lambdas keep a raw pointer, so context must outlive the registered routes.
    ServerContext *ctx = &context;
    routes.addAgent(Method::Get, QStringLiteral("/api/v1/scheduler/scheduled-calls"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return scheduledCalls(*ctx, request, agent);
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/scheduler/schedule-call"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return scheduleCall(*ctx, request, agent);
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/scheduler/auto-queue-due"),
        [ctx](const HttpRequest &, const Agent &agent) { return autoQueueDue(*ctx, agent); });
    routes.addAgentWithId(Method::Post, QStringLiteral("/api/v1/scheduler/<id>/reschedule"),
        [ctx](const HttpRequest &request, const Agent &agent, qint64 id) {
            return reschedule(*ctx, request, agent, id);
        });
    routes.addAgentWithId(Method::Post, QStringLiteral("/api/v1/scheduler/<id>/complete"),
        [ctx](const HttpRequest &, const Agent &agent, qint64 id) {
            return complete(*ctx, agent, id);
        });
}

} // namespace tavro::server
