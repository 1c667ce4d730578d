/*
 * Places, tracks, ends and lists an agent's call attempts. initiate settles the number and the
 * lead: it uses the lead from lead_id, or otherwise a unique lead whose digits match the number.
 * It refuses leads marked DNC and inserts an attempt whose first status depends on
 * isCompanionCarried(source). end passes the duration to the relay and replies with the re-read
 * call. status and history only read, through Records and plain SQL.
 */
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "domain/vocabulary.h"
#include "http/paging.h"
#include "routes/server_context.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace tavro::server {

namespace {

using Method = HttpMethod;

// The agent's lead with exactly these digits, so a number dialled by hand still files the call
// under its lead.
std::optional<Row> leadByNumber(ServerContext &context, const Agent &agent, const QString &number)
{
    // Both sides go through phoneDigits, so formatting differences do not matter. Every lead the
    // agent owns is scanned, so the cost grows with the agent's lead count.
    const QString digits = phoneDigits(number);
    std::optional<Row> match;
    for (const Row &lead :
        context.db.all(QStringLiteral("SELECT id, phone, status FROM leads WHERE user_id = ?"),
            { agent.id })) {
        if (phoneDigits(lead.value(QStringLiteral("phone")).toString()) != digits)
            continue;
        // For example, two leads whose digits both match the number leave the call unfiled instead
        // of filing it under the first one.
        if (match)
            return std::nullopt; // ambiguous: leave the call unfiled
        match = lead;
    }
    return match;
}

// Only the exact status text "dnc" blocks a call.
bool isDnc(const Row &lead)
{
    return lead.value(QStringLiteral("status")).toString() == QLatin1String("dnc");
}

HttpResponse initiate(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    // The source defaults to direct_mobile_relay and must be lower-case letters, digits or
    // underscores; "Direct-Relay" would be refused.
    const QString source = fields.optionalText(QStringLiteral("source"), 60)
                               .value_or(QStringLiteral("direct_mobile_relay"));
    static const QRegularExpression sourceShape(QStringLiteral("^[a-z0-9_]+$"));
    if (fields.ok() && !sourceShape.match(source).hasMatch())
        fields.fail(
            QStringLiteral("source"), QStringLiteral("The source must be a lower-case key."));
    // The SIM slot is 1 or 2 and defaults to 1.
    const qint64 simSlot = fields.optionalInteger(QStringLiteral("sim_slot"), 1, 2).value_or(1);
    const QString carrier = fields.optionalText(QStringLiteral("carrier_name"), 60)
                                .value_or(QStringLiteral("Mobile SIM"));
    const std::optional<qint64> leadId
        = fields.optionalInteger(QStringLiteral("lead_id"), 1, 1000000000000000LL);
    // The number may be left empty here; it is then taken from the lead, or refused further down.
    QString number = fields.optionalText(QStringLiteral("phone_number"), 40).value_or(QString());
    fields.optionalText(QStringLiteral("mode"), 40); // sent by device tests; only its type matters
    if (!fields.ok())
        return failure(fields.error());

    std::optional<Row> lead;
    // An explicit lead must belong to the agent, otherwise the request answers 404. A number sent
    // in the body overrides the lead's phone, but the call is still filed under that lead.
    if (leadId) {
        lead = context.records.lead(agent.id, *leadId);
        if (!lead)
            return failure(notFound(QStringLiteral("Lead")));
        if (number.isEmpty())
            number = lead->value(QStringLiteral("phone")).toString();
    }
    if (number.isEmpty())
        return failure(invalidField(QStringLiteral("phone_number"),
            QStringLiteral("A phone number is required to place a call.")));
    if (!isPlausiblePhone(number))
        return failure(invalidField(
            QStringLiteral("phone_number"), QStringLiteral("The phone number is not valid.")));
    // Matching by number is tried only when no lead_id was sent; no match or an ambiguous match
    // leaves the call unfiled.
    if (!lead)
        lead = leadByNumber(context, agent, number);
    // The DNC check covers both explicit and matched leads. A number with no lead is never
    // checked.
    if (lead && isDnc(*lead))
        return failure(HttpStatus::Forbidden,
            QStringLiteral("This contact is on the Do Not Call (DNC) list. The call was blocked."));

    const qint64 now = ServerClock::nowMs();
    // The desktop dialled a USB or Bluetooth call itself before registering it: it is on the line
    // already and the relay leaves it alone. The phone's own calls start at the relay's first step.
    const bool companion = isCompanionCarried(source);
    // pending_relay attempts get relayNextAt from the relay, while verified_active attempts are
    // marked answered at the same moment they were initiated.
    const QString initialStatus
        = companion ? QStringLiteral("pending_relay") : QStringLiteral("verified_active");
    NewCallAttempt call;
    call.userId = agent.id;
    if (lead)
        call.leadId = lead->value(QStringLiteral("id")).toLongLong();
    call.phoneNumber = number;
    call.source = source;
    call.simSlot = simSlot;
    call.carrierName = carrier;
    call.status = initialStatus;
    call.initiatedAt = now;
    if (companion)
        call.relayNextAt = context.relay.nextStepAt();
    else
        call.answeredAt = now;
    const auto id = context.stores.calls.insert(call);
    if (!id)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The call could not be registered."));
    // relay_step_ms is returned so the client knows the relay's step length.
    return success(QJsonObject { { QStringLiteral("call_attempt_id"), *id },
                       { QStringLiteral("verification_status"), initialStatus },
                       { QStringLiteral("relay_step_ms"), context.relay.stepMs() } },
        QStringLiteral("Call sent to the companion phone."));
}

// The status is returned as ready-made JSON bytes; an unknown id or one belonging to another agent
// gives 404.
HttpResponse status(ServerContext &context, const Agent &agent, qint64 id)
{
    const std::optional<QByteArray> status = context.records.callStatusJson(agent.id, id);
    if (!status)
        return failure(notFound(QStringLiteral("Call")));
    return successWithData(*status);
}

// The call's existence is checked before the body is parsed. The duration may be 0 to 86400
// seconds and defaults to 0.
HttpResponse end(ServerContext &context, const HttpRequest &request, const Agent &agent, qint64 id)
{
    if (!context.records.call(agent.id, id))
        return failure(notFound(QStringLiteral("Call")));
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const qint64 duration
        = fields.optionalInteger(QStringLiteral("duration_seconds"), 0, 86400).value_or(0);
    if (!fields.ok())
        return failure(fields.error());
    context.relay.endCall(id, duration);
    // The call is re-read after relay.endCall so the reply reflects whatever the relay changed.
    return success(context.records.callJson(*context.records.call(agent.id, id)),
        QStringLiteral("Call ended."));
}

HttpResponse history(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    const auto paging = readPageRequest(request.query(), 20, 100);
    // A malformed paging query answers with its own ApiError.
    if (const ApiError *error = std::get_if<ApiError>(&paging))
        return failure(*error);
    const PageRequest page = std::get<PageRequest>(paging);
    // total counts all of the agent's attempts, not just those on the requested page.
    const qint64 total
        = context.db
              .scalar(QStringLiteral("SELECT count(*) FROM call_attempts WHERE user_id = ?"),
                  { agent.id }, 0)
              .toLongLong();
    QJsonArray items;
    // Newest first. Ties on initiated_at fall back to id, so the order is fixed and pages neither
    // repeat nor skip rows.
    for (const Row &call : context.db.all(Records::callSelect()
                 + QStringLiteral("WHERE a.user_id = ? "
                                  "ORDER BY a.initiated_at DESC, a.id DESC "
                                  "LIMIT ? OFFSET ?"),
             { agent.id, page.perPage, page.offset() }))
        items.append(context.records.callJson(call));
    QJsonObject data = pageInfo(page, total);
    data.insert(QStringLiteral("items"), items);
    return success(data);
}

} // namespace

void registerCallRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    // The router tries routes in the order they were added; the status poll is the busiest.
    routes.addAgentWithId(Method::Get, QStringLiteral("/api/v1/calls/<id>/status"),
        [ctx](const HttpRequest &, const Agent &agent, qint64 id) {
            return status(*ctx, agent, id);
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/calls/initiate"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return initiate(*ctx, request, agent);
        });
    routes.addAgent(Method::Get, QStringLiteral("/api/v1/calls/history"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return history(*ctx, request, agent);
        });
    routes.addAgentWithId(Method::Post, QStringLiteral("/api/v1/calls/<id>/end"),
        [ctx](const HttpRequest &request, const Agent &agent, qint64 id) {
            return end(*ctx, request, agent, id);
        });
}

} // namespace tavro::server
