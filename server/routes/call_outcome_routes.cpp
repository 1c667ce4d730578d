/*
 * Saves how a finished call went and adds quick notes to leads. disposition reads the body through
 * readOutcome and records the outcome on the call. It then moves the call's lead to a stage, can
 * schedule a follow-up callback, and clears the matching queue entries. All of these writes happen
 * inside one Transaction, which must commit before the reply is built. quickNote stores a note on
 * one of the agent's leads and touches that lead. The route handlers capture a raw pointer to the
 * ServerContext, so the context has to outlive the registry.
 */
#include "base/date_text.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "domain/vocabulary.h"
#include "routes/server_context.h"

namespace tavro::server {

namespace {

using Method = HttpMethod;

// The checked fields of a disposition body. The optionals stay empty when the client left a field
// out, and leadStatus also stays empty when it was sent as an empty string.
struct Outcome {
    QString disposition;
    QString notes;
    std::optional<qint64> followupAt;
    QString followupTitle;
    std::optional<qint64> queueId;
    std::optional<QString> leadStatus;
};

// Failures are recorded on fields instead of being thrown or returned. The function returns
// nullopt once fields is no longer ok, and the caller then takes the error from fields.
std::optional<Outcome> readOutcome(JsonFields &fields)
{
    Outcome outcome;
    outcome.disposition = fields.requiredText(QStringLiteral("disposition"), 40);
    // The membership check runs only while fields is still ok, so it never follows an earlier
    // failure. Its message lists every allowed key.
    if (fields.ok() && !dispositionKeys().contains(outcome.disposition))
        fields.fail(QStringLiteral("disposition"),
            QStringLiteral("The disposition must be one of: %1.")
                .arg(dispositionKeys().join(QStringLiteral(", "))));
    outcome.notes = fields.optionalText(QStringLiteral("notes"), 5000).value_or(QString());
    const std::optional<QString> followup
        = fields.optionalText(QStringLiteral("followup_datetime"), 40);
    // An empty follow-up string counts as no follow-up. Non-empty text that cannot be parsed fails
    // the field instead of being silently dropped.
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
    // Accepted ids run from 1 to 10^15; 0 or a negative value fails the field.
    outcome.queueId = fields.optionalInteger(QStringLiteral("queue_id"), 1, 1000000000000000LL);
    outcome.leadStatus = fields.optionalText(QStringLiteral("lead_status"), 40);
    // An empty lead_status is treated as absent, so the stage is later derived from the
    // disposition.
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

// Returns 404 for an unknown call before the body is read, and a field error before anything is
// written. The reply carries the re-read call, the lead's new stage when the call has a lead, and
// the number of queue entries removed.
HttpResponse disposition(
    ServerContext &context, const HttpRequest &request, const Agent &agent, qint64 id)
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
    // A call that was never filed under a lead has a null lead_id. It then gets no stage change
    // and no follow-up, but its queue entries are still looked up.
    const QVariant leadId = call->value(QStringLiteral("lead_id"));
    const std::optional<Row> lead
        = leadId.isNull() ? std::nullopt : context.records.lead(agent.id, leadId.toLongLong());
    // The call update, the lead stage, the new callback, the completed callbacks and the queue
    // removals either all commit together or the request answers 500.
    Transaction transaction(context.db);
    context.stores.calls.dispose(agent.id, id, outcome->disposition, outcome->notes, now);

    QJsonObject data;
    if (lead) {
        // An explicit lead_status wins. Otherwise stageAfterOutcome derives the stage from the
        // lead's current status and the disposition.
        const QString stage = outcome->leadStatus.value_or(stageAfterOutcome(
            lead->value(QStringLiteral("status")).toString(), outcome->disposition));
        const qint64 leadRowId = lead->value(QStringLiteral("id")).toLongLong();
        context.stores.leads.setStage(agent.id, leadRowId, stage, now);
        data.insert(QStringLiteral("lead_status"), stage);
        // A follow-up is scheduled only when the call has a lead; a follow-up time sent for an
        // unfiled call is ignored.
        if (outcome->followupAt) {
            const QString title = outcome->followupTitle.isEmpty()
                ? QStringLiteral("Follow-up call")
                : outcome->followupTitle;
            NewScheduledCall callback;
            callback.userId = agent.id;
            callback.leadId = leadRowId;
            callback.title = title;
            callback.notes = outcome->notes;
            callback.scheduledAt = *outcome->followupAt;
            callback.createdAt = now;
            const auto scheduledId = context.stores.callbacks.insert(callback);
            // A failed callback insert only leaves scheduled_call_id out of the reply; the
            // disposition itself is still saved.
            if (scheduledId)
                data.insert(QStringLiteral("scheduled_call_id"), *scheduledId);
        }
    }

    // The call is done: its queue entries go, and a callback that brought it there is complete.
    const QList<Row> entries = context.stores.queue.entriesForCall(agent.id, outcome->queueId,
        leadId.isNull() ? std::nullopt : std::optional<qint64>(leadId.toLongLong()));
    // An entry that came from a callback also completes that callback before the entry is removed.
    for (const Row &entry : entries) {
        if (!entry.value(QStringLiteral("scheduled_call_id")).isNull())
            context.stores.callbacks.complete(
                agent.id, entry.value(QStringLiteral("scheduled_call_id")).toLongLong(), now);
        context.stores.queue.remove(entry.value(QStringLiteral("id")).toLongLong());
    }
    if (!transaction.commit())
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The disposition could not be saved."));

    // The call is re-read after the commit so the reply shows the stored disposition. It existed
    // at the start of the request, which is why it is dereferenced without a check.
    data.insert(
        QStringLiteral("call"), context.records.callJson(*context.records.call(agent.id, id)));
    // This counts the entries that were found and removed; for example, two matching entries give
    // 2, and none gives 0.
    data.insert(QStringLiteral("removed_queue_entries"), entries.size());
    return success(data, QStringLiteral("Disposition saved."));
}

// lead_id and note are validated before the lead is looked up, so a malformed body gets a field
// error even when the lead is unknown.
HttpResponse quickNote(ServerContext &context, const HttpRequest &request, const Agent &agent)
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
    const auto id = context.stores.leadNotes.insert(agent.id, leadId, note, now);
    if (!id)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The note could not be saved."));
    // The lead's timestamp is updated only after the note insert has succeeded.
    context.stores.leads.touch(leadId, now);
    return success(
        QJsonObject { { QStringLiteral("id"), *id }, { QStringLiteral("lead_id"), leadId },
            { QStringLiteral("note"), note }, { QStringLiteral("created_at"), isoMoment(now) } },
        QStringLiteral("Note saved."));
}

} // namespace

void registerCallOutcomeRoutes(RouteRegistry &routes, ServerContext &context)
{
    // The lambdas capture this pointer rather than a copy of the context, so every handler shares
    // the same db, stores and relay.
    ServerContext *ctx = &context;
    routes.addAgentWithId(Method::Post, QStringLiteral("/api/v1/calls/<id>/disposition"),
        [ctx](const HttpRequest &request, const Agent &agent, qint64 id) {
            return disposition(*ctx, request, agent, id);
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/calls/quick-note"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return quickNote(*ctx, request, agent);
        });
}

} // namespace tavro::server
