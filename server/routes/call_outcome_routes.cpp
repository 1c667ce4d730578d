#include "core/server_clock.h"
#include "domain/vocabulary.h"
#include "http/date_text.h"
#include "http/json_fields.h"
#include "routes/server_context.h"

namespace tavro::server {

namespace {

using Method = QHttpServerRequest::Method;

struct Outcome {
    QString disposition;
    QString notes;
    std::optional<qint64> followupAt;
    QString followupTitle;
    std::optional<qint64> queueId;
    std::optional<QString> leadStatus;
};

std::optional<Outcome> readOutcome(JsonFields &fields)
{
    Outcome outcome;
    outcome.disposition = fields.requiredText(QStringLiteral("disposition"), 40);
    if (fields.ok() && !dispositionKeys().contains(outcome.disposition))
        fields.fail(QStringLiteral("disposition"),
            QStringLiteral("The disposition must be one of: %1.")
                .arg(dispositionKeys().join(QStringLiteral(", "))));
    outcome.notes = fields.optionalText(QStringLiteral("notes"), 5000).value_or(QString());
    const std::optional<QString> followup
        = fields.optionalText(QStringLiteral("followup_datetime"), 40);
    if (followup && !followup->isEmpty()) {
        const QDateTime when = parseClientDateTime(*followup);
        if (when.isValid())
            outcome.followupAt = when.toMSecsSinceEpoch();
        else
            fields.fail(QStringLiteral("followup_datetime"),
                QStringLiteral(
                    "The follow-up time must be a date and time such as 2024-05-01 14:30:00."));
    }
    outcome.followupTitle
        = fields.optionalText(QStringLiteral("followup_title"), 200).value_or(QString());
    outcome.queueId = fields.optionalInteger(QStringLiteral("queue_id"), 1, 1000000000000000LL);
    outcome.leadStatus = fields.optionalText(QStringLiteral("lead_status"), 40);
    if (outcome.leadStatus && outcome.leadStatus->isEmpty())
        outcome.leadStatus.reset();
    if (fields.ok() && outcome.leadStatus && !leadStages().contains(*outcome.leadStatus))
        fields.fail(QStringLiteral("lead_status"),
            QStringLiteral("The lead status must be one of: %1.")
                .arg(leadStages().join(QStringLiteral(", "))));
    if (!fields.ok())
        return std::nullopt;
    return outcome;
}

QHttpServerResponse disposition(
    ServerContext &context, const QHttpServerRequest &request, const Agent &agent, qint64 id)
{
    const std::optional<Row> call = context.records.call(agent.id, id);
    if (!call)
        return failure(notFound(QStringLiteral("Call")));
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const std::optional<Outcome> outcome = readOutcome(fields);
    if (!outcome)
        return failure(fields.error());
    // A queue id that is gone (the entry was taken off meanwhile) or not the agent's touches no
    // queue entry, and the outcome is still saved: refusing would lose the agent's notes on every
    // retry.
    const qint64 now = ServerClock::nowMs();
    const QVariant leadId = call->value(QStringLiteral("lead_id"));
    const std::optional<Row> lead
        = leadId.isNull() ? std::nullopt : context.records.lead(agent.id, leadId.toLongLong());
    Transaction transaction(context.db);
    context.db.change(
        QStringLiteral("UPDATE call_attempts SET disposition = ?, notes = ?, disposed_at = ? "
                       "WHERE id = ? AND user_id = ?"),
        { outcome->disposition, outcome->notes, now, id, agent.id });

    QJsonObject data;
    if (lead) {
        const QString stage = outcome->leadStatus.value_or(stageAfterOutcome(
            lead->value(QStringLiteral("status")).toString(), outcome->disposition));
        context.db.change(
            QStringLiteral("UPDATE leads SET status = ?, updated_at = ? WHERE id = ?"),
            { stage, now, lead->value(QStringLiteral("id")) });
        data.insert(QStringLiteral("lead_status"), stage);
        if (outcome->followupAt) {
            const QString title = outcome->followupTitle.isEmpty()
                ? QStringLiteral("Follow-up call")
                : outcome->followupTitle;
            const auto scheduledId = context.db.insert(
                QStringLiteral(
                    "INSERT INTO scheduled_calls (user_id, lead_id, title, notes, scheduled_at, "
                    "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                { agent.id, lead->value(QStringLiteral("id")), title,
                    outcome->notes.isEmpty() ? sqlNull() : QVariant(outcome->notes),
                    *outcome->followupAt, now });
            if (scheduledId)
                data.insert(QStringLiteral("scheduled_call_id"), *scheduledId);
        }
    }

    // The call is done: its queue entries go, and a callback that brought it there is complete.
    const QList<Row> entries
        = context.db.all(QStringLiteral("SELECT id, scheduled_call_id FROM dialer_queue WHERE "
                                        "user_id = ? AND (id = ? OR lead_id = ?)"),
            { agent.id, outcome->queueId.value_or(0), leadId.isNull() ? QVariant(0) : leadId });
    for (const Row &entry : entries) {
        if (!entry.value(QStringLiteral("scheduled_call_id")).isNull())
            context.db.change(
                QStringLiteral("UPDATE scheduled_calls SET status = 'completed', completed_at = ? "
                               "WHERE id = ? AND user_id = ? AND status = 'pending'"),
                { now, entry.value(QStringLiteral("scheduled_call_id")), agent.id });
        context.db.change(QStringLiteral("DELETE FROM dialer_queue WHERE id = ?"),
            { entry.value(QStringLiteral("id")) });
    }
    if (!transaction.commit())
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The disposition could not be saved."));

    data.insert(
        QStringLiteral("call"), context.records.callJson(*context.records.call(agent.id, id)));
    data.insert(QStringLiteral("removed_queue_entries"), entries.size());
    return success(data, QStringLiteral("Disposition saved."));
}

QHttpServerResponse quickNote(
    ServerContext &context, const QHttpServerRequest &request, const Agent &agent)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const qint64 leadId = fields.requiredInteger(QStringLiteral("lead_id"), 1, 1000000000000000LL);
    const QString note = fields.requiredText(QStringLiteral("note"), 2000);
    if (!fields.ok())
        return failure(fields.error());
    if (!context.records.lead(agent.id, leadId))
        return failure(notFound(QStringLiteral("Lead")));
    const qint64 now = ServerClock::nowMs();
    const auto id = context.db.insert(
        QStringLiteral(
            "INSERT INTO lead_notes (user_id, lead_id, note, created_at) VALUES (?, ?, ?, ?)"),
        { agent.id, leadId, note, now });
    if (!id)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The note could not be saved."));
    context.db.change(
        QStringLiteral("UPDATE leads SET updated_at = ? WHERE id = ?"), { now, leadId });
    return success(
        QJsonObject { { QStringLiteral("id"), *id }, { QStringLiteral("lead_id"), leadId },
            { QStringLiteral("note"), note }, { QStringLiteral("created_at"), isoMoment(now) } },
        QStringLiteral("Note saved."));
}

} // namespace

void registerCallOutcomeRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addAgentWithId(Method::Post, QStringLiteral("/api/v1/calls/<id>/disposition"),
        [ctx](const QHttpServerRequest &request, const Agent &agent, qint64 id) {
            return disposition(*ctx, request, agent, id);
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/calls/quick-note"),
        [ctx](const QHttpServerRequest &request, const Agent &agent) {
            return quickNote(*ctx, request, agent);
        });
}

} // namespace tavro::server
