// Leads, the server-side dialer queue and scheduled callbacks.
#include "core/http/api_json.h"
#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "models/ordered_json.h"

#include <QJsonArray>
#include <QPointer>

namespace tavro {

namespace {

using namespace std::chrono_literals;

constexpr auto kFetchLeadsLimit = 8s;
constexpr auto kLeadDetailLimit = 10s;
// Saving a lead has no limit of its own in the contract; without one a server that accepts the
// connection and never answers would keep the form busy for good.
constexpr auto kSaveLeadLimit = 15s;
constexpr auto kDeleteLeadLimit = 8s;
constexpr auto kLeadStatusLimit = 8s;
constexpr auto kBulkEnqueueLimit = 10s;
constexpr auto kQueueLimit = 8s;
constexpr auto kScheduledCallsLimit = 8s;
constexpr auto kScheduleCallLimit = 8s;
constexpr auto kRescheduleLimit = 6s;
constexpr auto kCompleteLimit = 6s;
constexpr auto kAutoQueueLimit = 8s;

const QString kLeadSource = QStringLiteral("desktop_crm");

QString leadPath(qint64 id, const QString &tail = {})
{
    return QStringLiteral("/api/v1/leads/") + QString::number(id) + tail;
}

QString schedulerPath(qint64 id, const QString &action)
{
    return QStringLiteral("/api/v1/scheduler/%1/%2").arg(id).arg(action);
}

// The saved lead of a create or update answer.
std::optional<LeadModel> savedLead(const HttpResponse &response, bool createdAllowed)
{
    if (response.failed()
        || !(response.statusCode == 200 || (createdAllowed && response.statusCode == 201)))
        return std::nullopt;
    const std::optional<QJsonObject> answer = api::parseObject(response.body, nullptr);
    if (!answer)
        return std::nullopt;
    const QJsonValue data = answer->value(QStringLiteral("data"));
    if (!data.isObject())
        return std::nullopt;
    return LeadModel::fromJson(data.toObject());
}

} // namespace

QCoro::Task<QList<LeadModel>> ApiService::fetchLeads()
{
    if (!token)
        co_return {};
    try {
        const HttpResponse response = co_await _client->get(
            _url(QStringLiteral("/api/v1/leads?per_page=100")), _headers(false), kFetchLeadsLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        if (!answer)
            co_return {};
        const QJsonValue list
            = api::field(answer->value(QStringLiteral("data")), QStringLiteral("data"));
        if (!isPresent(list))
            co_return {};
        const std::optional<QList<QJsonObject>> objects = api::objectList(list);
        if (!objects)
            co_return {};
        QList<LeadModel> leads;
        leads.reserve(objects->size());
        for (const QJsonObject &object : *objects)
            leads.append(LeadModel::fromJson(object));
        co_return leads;
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<std::optional<QJsonObject>> ApiService::fetchLeadDetail(qint64 leadId)
{
    if (!token)
        co_return std::nullopt;
    try {
        const HttpResponse response
            = co_await _client->get(_url(leadPath(leadId)), _headers(false), kLeadDetailLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        if (!answer || !answer->value(QStringLiteral("data")).isObject())
            co_return std::nullopt;
        co_return answer->value(QStringLiteral("data")).toObject();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<LeadModel>> ApiService::createLead(LeadFields fields)
{
    try {
        OrderedJsonObject body;
        body.add(QStringLiteral("first_name"), fields.firstName)
            .add(QStringLiteral("last_name"), fields.lastName)
            .add(QStringLiteral("phone"), fields.phone)
            .add(QStringLiteral("alternate_phone"), fields.alternatePhone)
            .add(QStringLiteral("email"), fields.email)
            .add(QStringLiteral("company"), fields.company);
        if (!fields.category.trimmed().isEmpty())
            body.add(QStringLiteral("category"), fields.category.trimmed());
        body.add(QStringLiteral("status"), fields.status)
            .add(QStringLiteral("lead_score"), fields.leadScore)
            .add(QStringLiteral("notes"), fields.notes)
            .add(QStringLiteral("source"), kLeadSource);
        const HttpResponse response = co_await _client->post(
            _url(QStringLiteral("/api/v1/leads")), _headers(true), body.toJson(), kSaveLeadLimit);
        co_return savedLead(response, true);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<LeadModel>> ApiService::updateLead(qint64 leadId, LeadFields fields)
{
    try {
        const QByteArray body = OrderedJsonObject()
                                    .add(QStringLiteral("first_name"), fields.firstName)
                                    .add(QStringLiteral("last_name"), fields.lastName)
                                    .add(QStringLiteral("phone"), fields.phone)
                                    .add(QStringLiteral("alternate_phone"), fields.alternatePhone)
                                    .add(QStringLiteral("email"), fields.email)
                                    .add(QStringLiteral("company"), fields.company)
                                    .add(QStringLiteral("category"), fields.category.trimmed())
                                    .add(QStringLiteral("status"), fields.status)
                                    .add(QStringLiteral("lead_score"), fields.leadScore)
                                    .toJson();
        const HttpResponse response
            = co_await _client->put(_url(leadPath(leadId)), _headers(true), body, kSaveLeadLimit);
        co_return savedLead(response, false);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ApiService::deleteLead(qint64 leadId)
{
    if (!token)
        co_return false;
    try {
        const HttpResponse response
            = co_await _client->del(_url(leadPath(leadId)), _headers(false), kDeleteLeadLimit);
        co_return !response.failed() && response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ApiService::updateLeadStatus(qint64 leadId, QString status)
{
    if (!token)
        co_return false;
    try {
        const QByteArray body = OrderedJsonObject().add(QStringLiteral("status"), status).toJson();
        const HttpResponse response
            = co_await _client->patch(_url(leadPath(leadId, QStringLiteral("/status"))),
                _headers(true), body, kLeadStatusLimit);
        co_return !response.failed() && response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<int> ApiService::bulkEnqueueLeads(QList<qint64> leadIds)
{
    if (!token || leadIds.isEmpty())
        co_return 0;
    try {
        QJsonArray ids;
        for (qint64 id : std::as_const(leadIds))
            ids.append(id);
        const QByteArray body = OrderedJsonObject()
                                    .add(QStringLiteral("lead_ids"), ids)
                                    .add(QStringLiteral("priority"), 10)
                                    .toJson();
        const HttpResponse response
            = co_await _client->post(_url(QStringLiteral("/api/v1/dialer/bulk-enqueue")),
                _headers(true), body, kBulkEnqueueLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        co_return answer ? int(api::countIn(*answer, QStringLiteral("enqueued_count")).value_or(0))
                         : 0;
    } catch (...) {
        co_return 0;
    }
}

QCoro::Task<QList<QJsonObject>> ApiService::fetchQueue()
{
    if (!token)
        co_return {};
    try {
        const HttpResponse response = co_await _client->get(
            _url(QStringLiteral("/api/v1/dialer/queue")), _headers(false), kQueueLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        if (!answer)
            co_return {};
        const QJsonValue data = answer->value(QStringLiteral("data"));
        if (!isPresent(data))
            co_return {};
        QJsonValue entries = api::field(data, QStringLiteral("items"));
        if (!isPresent(entries))
            entries = api::field(data, QStringLiteral("queue"));
        co_return api::objectList(entries).value_or(QList<QJsonObject>());
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<QList<ScheduledCallModel>> ApiService::fetchScheduledCalls(QString filter)
{
    if (!token)
        co_return {};
    try {
        QString path = QStringLiteral("/api/v1/scheduler/scheduled-calls");
        if (!filter.isEmpty())
            path += QStringLiteral("?filter=")
                + QString::fromLatin1(QUrl::toPercentEncoding(filter));
        const HttpResponse response
            = co_await _client->get(_url(path), _headers(false), kScheduledCallsLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        if (!answer || !api::isSuccess(*answer))
            co_return {};
        const QJsonValue list
            = api::field(answer->value(QStringLiteral("data")), QStringLiteral("scheduled_calls"));
        if (!isPresent(list))
            co_return {};
        if (!list.isArray())
            co_return {};
        const QDateTime now = Clock::now();
        QList<ScheduledCallModel> calls;
        const QJsonArray array = list.toArray();
        calls.reserve(array.size());
        for (const QJsonValue &element : array) {
            const std::optional<ScheduledCallModel> call
                = ScheduledCallModel::fromJson(element, now);
            if (!call)
                co_return {}; // one broken record fails the whole answer
            calls.append(*call);
        }
        co_return calls;
    } catch (...) {
        co_return {};
    }
}

QCoro::Task<bool> ApiService::scheduleCall(
    qint64 leadId, std::optional<QString> notes, QString scheduledAt, QString title, bool autoQueue)
{
    if (!token)
        co_return false;
    try {
        const QByteArray body = OrderedJsonObject()
                                    .add(QStringLiteral("lead_id"), leadId)
                                    .add(QStringLiteral("title"), title)
                                    .add(QStringLiteral("scheduled_at"), scheduledAt)
                                    .add(QStringLiteral("notes"),
                                        notes ? QJsonValue(*notes) : QJsonValue(QJsonValue::Null))
                                    .add(QStringLiteral("auto_queue"), autoQueue ? 1 : 0)
                                    .toJson();
        const HttpResponse response
            = co_await _client->post(_url(QStringLiteral("/api/v1/scheduler/schedule-call")),
                _headers(true), body, kScheduleCallLimit);
        co_return !response.failed() && response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ApiService::rescheduleScheduledCall(
    qint64 scheduledCallId, QString notes, QString scheduledAt)
{
    if (!token)
        co_return false;
    try {
        OrderedJsonObject body;
        body.add(QStringLiteral("scheduled_at"), scheduledAt);
        if (!notes.isEmpty())
            body.add(QStringLiteral("notes"), notes);
        const HttpResponse response = co_await _client->post(
            _url(schedulerPath(scheduledCallId, QStringLiteral("reschedule"))), _headers(true),
            body.toJson(), kRescheduleLimit);
        co_return !response.failed() && response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ApiService::completeScheduledCall(qint64 scheduledCallId)
{
    if (!token)
        co_return false;
    try {
        const HttpResponse response = co_await _client->post(
            _url(schedulerPath(scheduledCallId, QStringLiteral("complete"))), _headers(false),
            std::nullopt, kCompleteLimit);
        co_return !response.failed() && response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<int> ApiService::autoQueueDueCalls()
{
    if (!token)
        co_return 0;
    try {
        const HttpResponse response
            = co_await _client->post(_url(QStringLiteral("/api/v1/scheduler/auto-queue-due")),
                _headers(false), std::nullopt, kAutoQueueLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        co_return answer ? int(api::countIn(*answer, QStringLiteral("queued_count")).value_or(0))
                         : 0;
    } catch (...) {
        co_return 0;
    }
}

} // namespace tavro
