/*
 * Lists, reads, creates, updates, re-stages and deletes an agent's leads. readLeadRequest is
 * shared by create and update: it parses the body with readLeadInput, passing whether this is a
 * create, and checks that a given campaign exists. Every write goes through context.stores.leads
 * and is followed by a re-read of the lead, so replies show the stored row. listLeads joins paging
 * fields with ready-made lead JSON into a single reply body.
 */
#include "base/json_fields.h"
#include "base/json_writer.h"
#include "base/server_clock.h"
#include "domain/lead_detail.h"
#include "domain/lead_input.h"
#include "domain/vocabulary.h"
#include "http/paging.h"
#include "routes/server_context.h"

#include <QJsonArray>

namespace tavro::server {

namespace {

using Method = HttpMethod;

// The lead fields of a create or update request, checked, or why they were refused.
std::variant<LeadInput, ApiError> readLeadRequest(
    ServerContext &context, const HttpRequest &request, bool creating)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return *error;
    const LeadInput input = readLeadInput(fields, creating);
    if (!fields.ok())
        return fields.error();
    // The campaign is checked by id alone; an id that is sent but unknown answers 404.
    if (input.campaignId
        && !context.db.one(
            QStringLiteral("SELECT id FROM campaigns WHERE id = ?"), { *input.campaignId }))
        return notFound(QStringLiteral("Campaign"));
    return input;
}

HttpResponse listLeads(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    const auto paging = readPageRequest(request.query(), 20, 100);
    if (const ApiError *error = std::get_if<ApiError>(&paging))
        return failure(*error);
    const PageRequest page = std::get<PageRequest>(paging);

    // Optional narrowing by stage; anything else in the query is ignored.
    const QString stage = request.query().queryItemValue(QStringLiteral("status"));
    // An empty status means no filter; any other value must be a known stage.
    if (!stage.isEmpty() && !leadStages().contains(stage))
        return failure(
            invalidField(QStringLiteral("status"), QStringLiteral("Unknown lead status.")));

    // An empty stage binds '' into both placeholders. "? = ''" is then true, so every lead is
    // counted; a real stage makes only status = ? decide.
    const qint64 total = context.db
                             .scalar(QStringLiteral("SELECT count(*) FROM leads WHERE user_id = ? "
                                                    "AND (? = '' OR status = ?)"),
                                 { agent.id, stage, stage }, 0)
                             .toLongLong();
    // leadPageJson receives the same stage, so the page contents and the total agree.
    const std::optional<QByteArray> leads
        = context.records.leadPageJson(agent.id, stage, page.perPage, page.offset());
    if (!leads)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The leads could not be read."));
    JsonWriter data;
    data.beginObject()
        .number("current_page", page.page)
        .number("last_page", page.lastPage(total))
        .number("per_page", page.perPage)
        .number("total", total);
    // The writer's object is left open. The lead array is added as the data member and the closing
    // brace is appended by hand.
    return successWithData(data.bytes() + ",\"data\":" + *leads + '}');
}

HttpResponse createLead(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    const auto read = readLeadRequest(context, request, true);
    if (const ApiError *error = std::get_if<ApiError>(&read))
        return failure(*error);
    const LeadInput &input = std::get<LeadInput>(read);

    const qint64 now = ServerClock::nowMs();
    NewLead lead;
    lead.userId = agent.id;
    lead.campaignId = input.campaignId;
    // firstName and phone are dereferenced without a check, which relies on readLeadInput
    // requiring them when creating is true.
    lead.firstName = *input.firstName;
    lead.lastName = input.lastName.value_or(QString());
    lead.phone = *input.phone;
    lead.alternatePhone = input.alternatePhone.value_or(QString());
    lead.email = input.email.value_or(QString());
    lead.company = input.company.value_or(QString());
    lead.category = input.category.value_or(QString());
    // Fields that were not sent keep the defaults NewLead already carries for status, score and
    // source.
    lead.status = input.status.value_or(lead.status);
    lead.leadScore = input.leadScore.value_or(lead.leadScore);
    lead.notes = input.notes.value_or(QString());
    lead.source = input.source.value_or(lead.source);
    lead.createdAt = now;
    lead.updatedAt = now;
    const auto id = context.stores.leads.insert(lead);
    // A failed insert and a failed re-read both answer 500.
    const std::optional<Row> created = id ? context.records.lead(agent.id, *id) : std::nullopt;
    if (!created)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The lead could not be saved."));
    return success(
        Records::leadJson(*created), QStringLiteral("Lead created."), HttpStatus::Created);
}

HttpResponse updateLead(
    ServerContext &context, const HttpRequest &request, const Agent &agent, qint64 id)
{
    // Existence is checked first, so an unknown id gets 404 even when the body is malformed.
    if (!context.records.lead(agent.id, id))
        return failure(notFound(QStringLiteral("Lead")));
    const auto read = readLeadRequest(context, request, false);
    if (const ApiError *error = std::get_if<ApiError>(&read))
        return failure(*error);
    const LeadInput &input = std::get<LeadInput>(read);

    // A false result from update is reported as a save failure, just like a missing lead on the
    // re-read.
    const bool changed = context.stores.leads.update(agent.id, id, input, ServerClock::nowMs());
    const std::optional<Row> lead = context.records.lead(agent.id, id);
    if (!changed || !lead)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The lead could not be saved."));
    return success(Records::leadJson(*lead), QStringLiteral("Lead updated."));
}

HttpResponse updateStatus(
    ServerContext &context, const HttpRequest &request, const Agent &agent, qint64 id)
{
    if (!context.records.lead(agent.id, id))
        return failure(notFound(QStringLiteral("Lead")));
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const QString status = fields.requiredText(QStringLiteral("status"), 40);
    // The membership check runs only while fields is ok, and its message lists every stage.
    if (fields.ok() && !leadStages().contains(status))
        fields.fail(QStringLiteral("status"),
            QStringLiteral("The status must be one of: %1.")
                .arg(leadStages().join(QStringLiteral(", "))));
    if (!fields.ok())
        return failure(fields.error());
    context.stores.leads.setStage(agent.id, id, status, ServerClock::nowMs());
    return success(Records::leadJson(*context.records.lead(agent.id, id)),
        QStringLiteral("Lead status updated."));
}

} // namespace

void registerLeadRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addAgent(Method::Get, QStringLiteral("/api/v1/leads"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return listLeads(*ctx, request, agent);
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/leads"),
        [ctx](const HttpRequest &request, const Agent &agent) {
            return createLead(*ctx, request, agent);
        });
    routes.addAgentWithId(Method::Get, QStringLiteral("/api/v1/leads/<id>"),
        [ctx](const HttpRequest &, const Agent &agent, qint64 id) {
            // The detail view is built by leadDetailJson from the db and the records, not just
            // from the lead row.
            const std::optional<Row> lead = ctx->records.lead(agent.id, id);
            if (!lead)
                return failure(notFound(QStringLiteral("Lead")));
            return success(leadDetailJson(ctx->db, ctx->records, *lead));
        });
    routes.addAgentWithId(Method::Put, QStringLiteral("/api/v1/leads/<id>"),
        [ctx](const HttpRequest &request, const Agent &agent, qint64 id) {
            return updateLead(*ctx, request, agent, id);
        });
    routes.addAgentWithId(Method::Patch, QStringLiteral("/api/v1/leads/<id>/status"),
        [ctx](const HttpRequest &request, const Agent &agent, qint64 id) {
            return updateStatus(*ctx, request, agent, id);
        });
    routes.addAgentWithId(Method::Delete, QStringLiteral("/api/v1/leads/<id>"),
        [ctx](const HttpRequest &, const Agent &agent, qint64 id) {
            // Its queue entries, callbacks and notes go with it; calls and
            // messages stay in the history without the link.
            if (!ctx->stores.leads.remove(agent.id, id))
                return failure(notFound(QStringLiteral("Lead")));
            // Only the deleted id is echoed back.
            return success(
                QJsonObject { { QStringLiteral("id"), id } }, QStringLiteral("Lead deleted."));
        });
}

} // namespace tavro::server
