#include "core/server_clock.h"
#include "domain/lead_detail.h"
#include "domain/lead_input.h"
#include "domain/vocabulary.h"
#include "http/json_fields.h"
#include "http/paging.h"
#include "routes/server_context.h"

#include <QJsonArray>

namespace tavro::server {

namespace {

using Method = QHttpServerRequest::Method;

// The lead fields of a create or update request, checked, or why they were refused.
std::variant<LeadInput, ApiError> readLeadRequest(
    ServerContext &context, const QHttpServerRequest &request, bool creating)
{
    auto [fields, error] = readBody(request.body());
    if (error)
        return *error;
    const LeadInput input = readLeadInput(fields, creating);
    if (!fields.ok())
        return fields.error();
    if (input.campaignId
        && !context.db.one(
            QStringLiteral("SELECT id FROM campaigns WHERE id = ?"), { *input.campaignId }))
        return notFound(QStringLiteral("Campaign"));
    return input;
}

QHttpServerResponse listLeads(
    ServerContext &context, const QHttpServerRequest &request, const Agent &agent)
{
    const auto paging = readPageRequest(request.query(), 20, 100);
    if (const ApiError *error = std::get_if<ApiError>(&paging))
        return failure(*error);
    const PageRequest page = std::get<PageRequest>(paging);

    // Optional narrowing by stage; anything else in the query is ignored.
    const QString stage = request.query().queryItemValue(QStringLiteral("status"));
    if (!stage.isEmpty() && !leadStages().contains(stage))
        return failure(
            invalidField(QStringLiteral("status"), QStringLiteral("Unknown lead status.")));

    const qint64 total = context.db
                             .scalar(QStringLiteral("SELECT count(*) FROM leads WHERE user_id = ? "
                                                    "AND (? = '' OR status = ?)"),
                                 { agent.id, stage, stage }, 0)
                             .toLongLong();
    QJsonArray leads;
    for (const Row &row : context.db.all(Records::leadSelect()
                 + QStringLiteral("WHERE l.user_id = ? AND (? = '' OR l.status = ?) "
                                  "ORDER BY l.id DESC LIMIT ? OFFSET ?"),
             { agent.id, stage, stage, page.perPage, page.offset() }))
        leads.append(Records::leadJson(row));

    QJsonObject data = pageInfo(page, total);
    data.insert(QStringLiteral("data"), leads);
    return success(data);
}

QHttpServerResponse createLead(
    ServerContext &context, const QHttpServerRequest &request, const Agent &agent)
{
    const auto read = readLeadRequest(context, request, true);
    if (const ApiError *error = std::get_if<ApiError>(&read))
        return failure(*error);
    const LeadInput &input = std::get<LeadInput>(read);

    const qint64 now = ServerClock::nowMs();
    const auto id = context.db.insert(
        QStringLiteral(
            "INSERT INTO leads (user_id, campaign_id, first_name, last_name, phone, "
            "alternate_phone, email, company, category, status, lead_score, notes, source, "
            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        { agent.id, input.campaignId ? QVariant(*input.campaignId) : sqlNull(), *input.firstName,
            nullIfEmpty(input.lastName), *input.phone, nullIfEmpty(input.alternatePhone),
            nullIfEmpty(input.email), nullIfEmpty(input.company), nullIfEmpty(input.category),
            input.status.value_or(QStringLiteral("new")), input.leadScore.value_or(50),
            nullIfEmpty(input.notes), input.source.value_or(QStringLiteral("desktop_crm")), now,
            now });
    const std::optional<Row> lead = id ? context.records.lead(agent.id, *id) : std::nullopt;
    if (!lead)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The lead could not be saved."));
    return success(Records::leadJson(*lead), QStringLiteral("Lead created."), HttpStatus::Created);
}

QHttpServerResponse updateLead(
    ServerContext &context, const QHttpServerRequest &request, const Agent &agent, qint64 id)
{
    if (!context.records.lead(agent.id, id))
        return failure(notFound(QStringLiteral("Lead")));
    const auto read = readLeadRequest(context, request, false);
    if (const ApiError *error = std::get_if<ApiError>(&read))
        return failure(*error);
    const LeadInput &input = std::get<LeadInput>(read);

    // Each column is (is it being set?, new value), so one fixed statement serves any subset.
    QVariantList binds;
    const auto set = [&binds](bool present, const QVariant &value) {
        binds << present << value;
    };
    set(input.firstName.has_value(), input.firstName.value_or(QString()));
    set(input.lastName.has_value(), nullIfEmpty(input.lastName));
    set(input.phone.has_value(), input.phone.value_or(QString()));
    set(input.alternatePhone.has_value(), nullIfEmpty(input.alternatePhone));
    set(input.email.has_value(), nullIfEmpty(input.email));
    set(input.company.has_value(), nullIfEmpty(input.company));
    set(input.category.has_value(), nullIfEmpty(input.category));
    set(input.status.has_value(), input.status.value_or(QString()));
    set(input.leadScore.has_value(), input.leadScore.value_or(0));
    set(input.notes.has_value(), nullIfEmpty(input.notes));
    set(input.campaignId.has_value(), input.campaignId.value_or(0));
    binds << ServerClock::nowMs() << id << agent.id;
    const int changed = context.db.change(
        QStringLiteral("UPDATE leads SET "
                       "first_name = CASE WHEN ? THEN ? ELSE first_name END, "
                       "last_name = CASE WHEN ? THEN ? ELSE last_name END, "
                       "phone = CASE WHEN ? THEN ? ELSE phone END, "
                       "alternate_phone = CASE WHEN ? THEN ? ELSE alternate_phone END, "
                       "email = CASE WHEN ? THEN ? ELSE email END, "
                       "company = CASE WHEN ? THEN ? ELSE company END, "
                       "category = CASE WHEN ? THEN ? ELSE category END, "
                       "status = CASE WHEN ? THEN ? ELSE status END, "
                       "lead_score = CASE WHEN ? THEN ? ELSE lead_score END, "
                       "notes = CASE WHEN ? THEN ? ELSE notes END, "
                       "campaign_id = CASE WHEN ? THEN ? ELSE campaign_id END, "
                       "updated_at = ? WHERE id = ? AND user_id = ?"),
        binds);
    const std::optional<Row> lead = context.records.lead(agent.id, id);
    if (changed != 1 || !lead)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The lead could not be saved."));
    return success(Records::leadJson(*lead), QStringLiteral("Lead updated."));
}

QHttpServerResponse updateStatus(
    ServerContext &context, const QHttpServerRequest &request, const Agent &agent, qint64 id)
{
    if (!context.records.lead(agent.id, id))
        return failure(notFound(QStringLiteral("Lead")));
    auto [fields, error] = readBody(request.body());
    if (error)
        return failure(*error);
    const QString status = fields.requiredText(QStringLiteral("status"), 40);
    if (fields.ok() && !leadStages().contains(status))
        fields.fail(QStringLiteral("status"),
            QStringLiteral("The status must be one of: %1.")
                .arg(leadStages().join(QStringLiteral(", "))));
    if (!fields.ok())
        return failure(fields.error());
    context.db.change(
        QStringLiteral("UPDATE leads SET status = ?, updated_at = ? WHERE id = ? AND user_id = ?"),
        { status, ServerClock::nowMs(), id, agent.id });
    return success(Records::leadJson(*context.records.lead(agent.id, id)),
        QStringLiteral("Lead status updated."));
}

} // namespace

void registerLeadRoutes(RouteRegistry &routes, ServerContext &context)
{
    ServerContext *ctx = &context;
    routes.addAgent(Method::Get, QStringLiteral("/api/v1/leads"),
        [ctx](const QHttpServerRequest &request, const Agent &agent) {
            return listLeads(*ctx, request, agent);
        });
    routes.addAgent(Method::Post, QStringLiteral("/api/v1/leads"),
        [ctx](const QHttpServerRequest &request, const Agent &agent) {
            return createLead(*ctx, request, agent);
        });
    routes.addAgentWithId(Method::Get, QStringLiteral("/api/v1/leads/<id>"),
        [ctx](const QHttpServerRequest &, const Agent &agent, qint64 id) {
            const std::optional<Row> lead = ctx->records.lead(agent.id, id);
            if (!lead)
                return failure(notFound(QStringLiteral("Lead")));
            return success(leadDetailJson(ctx->db, ctx->records, *lead));
        });
    routes.addAgentWithId(Method::Put, QStringLiteral("/api/v1/leads/<id>"),
        [ctx](const QHttpServerRequest &request, const Agent &agent, qint64 id) {
            return updateLead(*ctx, request, agent, id);
        });
    routes.addAgentWithId(Method::Patch, QStringLiteral("/api/v1/leads/<id>/status"),
        [ctx](const QHttpServerRequest &request, const Agent &agent, qint64 id) {
            return updateStatus(*ctx, request, agent, id);
        });
    routes.addAgentWithId(Method::Delete, QStringLiteral("/api/v1/leads/<id>"),
        [ctx](const QHttpServerRequest &, const Agent &agent, qint64 id) {
            // Its queue entries, callbacks and notes go with it; calls and
            // messages stay in the history without the link.
            if (ctx->db.change(QStringLiteral("DELETE FROM leads WHERE id = ? AND user_id = ?"),
                    { id, agent.id })
                != 1)
                return failure(notFound(QStringLiteral("Lead")));
            return success(
                QJsonObject { { QStringLiteral("id"), id } }, QStringLiteral("Lead deleted."));
        });
}

} // namespace tavro::server
