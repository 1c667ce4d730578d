// Leads, the server-side dialer queue and scheduled callbacks.
#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "core/http/api_json.h"
#include "models/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavro {

namespace {

using namespace std::chrono_literals;

// Deadlines passed with each lead and scheduler request.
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

// Sent as source only when a lead is created. Updates do not send it.
const QString kLeadSource = QStringLiteral("desktop_crm");

// For example, leadPath(7) gives "/api/v1/leads/7" and leadPath(7, "/status") gives
// "/api/v1/leads/7/status". The tail must begin with a slash.
QString leadPath(qint64 id, const QString &tail = {})
{
    return QStringLiteral("/api/v1/leads/") + QString::number(id) + tail;
}

// For example, schedulerPath(9, "complete") gives "/api/v1/scheduler/9/complete".
QString schedulerPath(qint64 id, const QString &action)
{
    return QStringLiteral("/api/v1/scheduler/%1/%2").arg(id).arg(action);
}

// A completed exchange with status 200 counts as done. The body is not read.
bool answered200(const HttpResponse &response)
{
    return !response.failed() && response.statusCode == 200;
}

// Leads sit one level down, at data.data. A missing list is an empty result, while a list holding
// anything other than objects fails the whole answer as unreadable.
Loaded<QList<LeadModel>> leadList(const HttpResponse &response)
{
    const std::optional<QJsonObject> answer = api::acceptedObject(response);
    if (!answer)
        return Loaded<QList<LeadModel>>::failed(api::failureText(response));
    const QJsonValue list
        = api::field(answer->value(QStringLiteral("data")), QStringLiteral("data"));
    if (!isPresent(list))
        return Loaded<QList<LeadModel>>::of({});
    const std::optional<QList<QJsonObject>> objects = api::objectList(list);
    if (!objects)
        return Loaded<QList<LeadModel>>::failed(api::kUnreadableAnswer);
    QList<LeadModel> leads;
    leads.reserve(objects->size());
    for (const QJsonObject &object : *objects)
        leads.append(LeadModel::fromJson(object));
    return Loaded<QList<LeadModel>>::of(std::move(leads));
}

// The answer must be accepted and carry data as an object. Anything else gives nothing.
std::optional<QJsonObject> dataObject(const HttpResponse &response)
{
    const std::optional<QJsonObject> answer = api::acceptedObject(response);
    if (!answer || !answer->value(QStringLiteral("data")).isObject())
        return std::nullopt;
    return answer->value(QStringLiteral("data")).toObject();
}

// A count the server reports under `key`; 0 for anything else.
int countOf(const HttpResponse &response, const QString &key)
{
    // A refused or unreadable answer, or a missing count, gives 0. The caller therefore cannot
    // tell a failure from nothing being queued.
    const std::optional<QJsonObject> answer = api::acceptedObject(response);
    return answer ? int(api::countIn(*answer, key).value_or(0)) : 0;
}

// Entries are read from data.items, then from data.queue. A missing data, or neither key present,
// gives an empty queue rather than a failure.
Loaded<QList<QJsonObject>> queueEntries(const HttpResponse &response)
{
    using Result = Loaded<QList<QJsonObject>>;
    const std::optional<QJsonObject> answer = api::acceptedObject(response);
    if (!answer)
        return Result::failed(api::failureText(response));
    const QJsonValue data = answer->value(QStringLiteral("data"));
    if (!isPresent(data))
        return Result::of({});
    QJsonValue entries = api::field(data, QStringLiteral("items"));
    if (!isPresent(entries))
        entries = api::field(data, QStringLiteral("queue"));
    if (!isPresent(entries))
        return Result::of({});
    const std::optional<QList<QJsonObject>> list = api::objectList(entries);
    return list ? Result::of(*list) : Result::failed(api::kUnreadableAnswer);
}

// The answer must be accepted and report success. now comes from the caller, because this runs on
// a worker thread.
Loaded<QList<ScheduledCallModel>> scheduledCalls(const HttpResponse &response, QDateTime now)
{
    using Result = Loaded<QList<ScheduledCallModel>>;
    const std::optional<QJsonObject> answer = api::acceptedObject(response);
    if (!answer)
        return Result::failed(api::failureText(response));
    if (!api::isSuccess(*answer))
        return Result::failed(QStringLiteral("The server reported a failure."));
    // A missing scheduled_calls list is an empty result. A value that is not an array is
    // unreadable.
    const QJsonValue list
        = api::field(answer->value(QStringLiteral("data")), QStringLiteral("scheduled_calls"));
    if (!isPresent(list))
        return Result::of({});
    if (!list.isArray())
        return Result::failed(api::kUnreadableAnswer);
    QList<ScheduledCallModel> calls;
    const QJsonArray array = list.toArray();
    calls.reserve(array.size());
    for (const QJsonValue &element : array) {
        const std::optional<ScheduledCallModel> call = ScheduledCallModel::fromJson(element, now);
        if (!call)
            return Result::failed(api::kUnreadableAnswer); // one broken record fails the answer
        calls.append(*call);
    }
    return Result::of(std::move(calls));
}

// The saved lead of a create or update answer.
std::optional<LeadModel> savedLead(const HttpResponse &response, bool createdAllowed)
{
    // Only create accepts 201. An update answered with 201 counts as not saved.
    if (response.failed()
        || !(response.statusCode == 200 || (createdAllowed && response.statusCode == 201)))
        return std::nullopt;
    const std::optional<QJsonObject> answer = api::parseObject(response.body, nullptr);
    if (!answer)
        return std::nullopt;
    // The saved record must be an object under data. Otherwise no lead is returned.
    const QJsonValue data = answer->value(QStringLiteral("data"));
    if (!data.isObject())
        return std::nullopt;
    return LeadModel::fromJson(data.toObject());
}

// A contact kept in the outbox stands for itself until the server has it: the fields the agent
// typed (and the id it already had).
LeadModel pendingLead(const QByteArray &body, std::optional<qint64> id)
{
    // body is the JSON this service built itself. Update passes the lead's id so the record keeps
    // it, while create has no id to add.
    QJsonObject json = QJsonDocument::fromJson(body).object();
    if (id)
        json.insert(QStringLiteral("id"), *id);
    return LeadModel::fromJson(json);
}

QString contactName(const LeadFields &fields)
{
    // Both parts are trimmed and joined, and the result is trimmed again. For example, " Ana " and
    // "" give "Ana", with no trailing space.
    return QStringList { fields.firstName.trimmed(), fields.lastName.trimmed() }
        .join(u' ')
        .trimmed();
}

} // namespace

QCoro::Task<QList<LeadModel>> ApiService::fetchLeads()
{
    // The error text in loaded is dropped, and any failure becomes an empty list.
    Loaded<QList<LeadModel>> loaded = co_await loadLeads();
    co_return loaded.value.value_or(QList<LeadModel>());
}

QCoro::Task<Loaded<QList<LeadModel>>> ApiService::loadLeads()
{
    // Asks for one page with per_page=100. No further pages are requested.
    return _callOffThread<Loaded<QList<LeadModel>>>(api::notSignedIn<QList<LeadModel>>(),
        _request(
            "GET", QStringLiteral("/api/v1/leads?per_page=100"), std::nullopt, kFetchLeadsLimit),
        leadList);
}

QCoro::Task<std::optional<QJsonObject>> ApiService::fetchLeadDetail(qint64 leadId)
{
    // Off the GUI thread: a profile carries every call, recording and message of the lead.
    return _callOffThread<std::optional<QJsonObject>>(std::nullopt,
        _request("GET", leadPath(leadId), std::nullopt, kLeadDetailLimit), dataObject);
}

QCoro::Task<std::optional<LeadModel>> ApiService::createLead(LeadFields fields)
{
    OrderedJsonObject body;
    body.add(QStringLiteral("first_name"), fields.firstName)
        .add(QStringLiteral("last_name"), fields.lastName)
        .add(QStringLiteral("phone"), fields.phone)
        .add(QStringLiteral("alternate_phone"), fields.alternatePhone)
        .add(QStringLiteral("email"), fields.email)
        .add(QStringLiteral("company"), fields.company);
    // category is sent only when it is not empty after trimming.
    if (!fields.category.trimmed().isEmpty())
        body.add(QStringLiteral("category"), fields.category.trimmed());
    body.add(QStringLiteral("status"), fields.status)
        .add(QStringLiteral("lead_score"), fields.leadScore)
        .add(QStringLiteral("notes"), fields.notes)
        .add(QStringLiteral("source"), kLeadSource);
    // Built once, so the record handed to _write and the body sent are the same JSON.
    const QByteArray json = body.toJson();
    return _write<std::optional<LeadModel>>(
        std::nullopt, pendingLead(json, std::nullopt),
        _jsonWrite("POST", QStringLiteral("/api/v1/leads"), json, kSaveLeadLimit,
            QStringLiteral("New contact %1").arg(contactName(fields))),
        [](const HttpResponse &response) { return savedLead(response, true); }, Guard::None);
}

QCoro::Task<std::optional<LeadModel>> ApiService::updateLead(qint64 leadId, LeadFields fields)
{
    // Unlike create, category is always sent (trimmed, possibly empty), and neither notes nor
    // source is included.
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
    return _write<std::optional<LeadModel>>(
        std::nullopt, pendingLead(body, leadId),
        _jsonWrite("PUT", leadPath(leadId), body, kSaveLeadLimit,
            QStringLiteral("Changes to contact %1").arg(contactName(fields))),
        [](const HttpResponse &response) { return savedLead(response, false); }, Guard::None);
}

QCoro::Task<bool> ApiService::deleteLead(qint64 leadId)
{
    // Sent through _call, not _write, and given no description, unlike the other lead changes.
    return _call<bool>(
        false, _request("DELETE", leadPath(leadId), std::nullopt, kDeleteLeadLimit), answered200);
}

QCoro::Task<bool> ApiService::updateLeadStatus(qint64 leadId, QString status)
{
    const QByteArray body = OrderedJsonObject().add(QStringLiteral("status"), status).toJson();
    // The description shows the stage in capitals, for example "Stage change to CONTACTED".
    return _write<bool>(false, true,
        _jsonWrite("PATCH", leadPath(leadId, QStringLiteral("/status")), body, kLeadStatusLimit,
            QStringLiteral("Stage change to %1").arg(status.toUpper())),
        answered200);
}

QCoro::Task<int> ApiService::bulkEnqueueLeads(QList<qint64> leadIds)
{
    // An empty selection sends nothing and gives 0.
    if (leadIds.isEmpty())
        co_return 0;
    QJsonArray ids;
    for (qint64 id : std::as_const(leadIds))
        ids.append(id);
    // Every lead is queued with the same fixed priority, 10.
    const QByteArray body = OrderedJsonObject()
                                .add(QStringLiteral("lead_ids"), ids)
                                .add(QStringLiteral("priority"), 10)
                                .toJson();
    co_return co_await _call<int>(0,
        _request("POST", QStringLiteral("/api/v1/dialer/bulk-enqueue"), body, kBulkEnqueueLimit),
        [](const HttpResponse &response) {
            return countOf(response, QStringLiteral("enqueued_count"));
        });
}

QCoro::Task<QList<QJsonObject>> ApiService::fetchQueue()
{
    // The error text in loaded is dropped, and any failure becomes an empty list.
    Loaded<QList<QJsonObject>> loaded = co_await loadQueue();
    co_return loaded.value.value_or(QList<QJsonObject>());
}

QCoro::Task<Loaded<QList<QJsonObject>>> ApiService::loadQueue()
{
    return _callOffThread<Loaded<QList<QJsonObject>>>(api::notSignedIn<QList<QJsonObject>>(),
        _request("GET", QStringLiteral("/api/v1/dialer/queue"), std::nullopt, kQueueLimit),
        queueEntries);
}

QCoro::Task<QList<ScheduledCallModel>> ApiService::fetchScheduledCalls(QString filter)
{
    // The error text in loaded is dropped, and any failure becomes an empty list.
    Loaded<QList<ScheduledCallModel>> loaded = co_await loadScheduledCalls(std::move(filter));
    co_return loaded.value.value_or(QList<ScheduledCallModel>());
}

QCoro::Task<Loaded<QList<ScheduledCallModel>>> ApiService::loadScheduledCalls(QString filter)
{
    QString path = QStringLiteral("/api/v1/scheduler/scheduled-calls");
    // The filter is percent-encoded into the query. For example, "due today" becomes
    // "due%20today". An empty filter sends no query at all.
    if (!filter.isEmpty())
        path += QStringLiteral("?filter=") + QString::fromLatin1(QUrl::toPercentEncoding(filter));
    // Read here: the test clock is set on this thread, and the worker must not read it.
    const QDateTime now = Clock::now();
    return _callOffThread<Loaded<QList<ScheduledCallModel>>>(
        api::notSignedIn<QList<ScheduledCallModel>>(),
        _request("GET", path, std::nullopt, kScheduledCallsLimit),
        [now](const HttpResponse &response) { return scheduledCalls(response, now); });
}

QCoro::Task<bool> ApiService::scheduleCall(
    qint64 leadId, std::optional<QString> notes, QString scheduledAt, QString title, bool autoQueue)
{
    // notes goes out as null when absent, and auto_queue as 1 or 0 instead of a JSON boolean.
    const QByteArray body = OrderedJsonObject()
                                .add(QStringLiteral("lead_id"), leadId)
                                .add(QStringLiteral("title"), title)
                                .add(QStringLiteral("scheduled_at"), scheduledAt)
                                .add(QStringLiteral("notes"),
                                    notes ? QJsonValue(*notes) : QJsonValue(QJsonValue::Null))
                                .add(QStringLiteral("auto_queue"), autoQueue ? 1 : 0)
                                .toJson();
    return _write<bool>(false, true,
        _jsonWrite("POST", QStringLiteral("/api/v1/scheduler/schedule-call"), body,
            kScheduleCallLimit, QStringLiteral("Callback \"%1\" at %2").arg(title, scheduledAt)),
        answered200);
}

QCoro::Task<bool> ApiService::rescheduleScheduledCall(
    qint64 scheduledCallId, QString notes, QString scheduledAt)
{
    OrderedJsonObject body;
    body.add(QStringLiteral("scheduled_at"), scheduledAt);
    // An empty note leaves the key out, so rescheduling never sends empty notes.
    if (!notes.isEmpty())
        body.add(QStringLiteral("notes"), notes);
    return _write<bool>(false, true,
        _jsonWrite("POST", schedulerPath(scheduledCallId, QStringLiteral("reschedule")),
            body.toJson(), kRescheduleLimit,
            QStringLiteral("Callback moved to %1").arg(scheduledAt)),
        answered200);
}

QCoro::Task<bool> ApiService::completeScheduledCall(qint64 scheduledCallId)
{
    // Sent with no body. Status 200 alone counts as done.
    return _write<bool>(false, true,
        _jsonWrite("POST", schedulerPath(scheduledCallId, QStringLiteral("complete")), std::nullopt,
            kCompleteLimit, QStringLiteral("Callback marked as done")),
        answered200);
}

QCoro::Task<int> ApiService::autoQueueDueCalls()
{
    // Gives the server's queued_count, or 0 for any failure, as countOf reads it.
    return _call<int>(0,
        _request("POST", QStringLiteral("/api/v1/scheduler/auto-queue-due"), std::nullopt,
            kAutoQueueLimit),
        [](const HttpResponse &response) {
            return countOf(response, QStringLiteral("queued_count"));
        });
}

} // namespace tavro
