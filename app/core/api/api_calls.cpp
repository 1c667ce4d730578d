// Call attempts: registering, following, ending, the outcome, notes, history and device status.
#include "core/http/api_json.h"
#include "core/api/api_service.h"
#include "models/ordered_json.h"

#include <QPointer>

namespace tavro {

namespace {

using namespace std::chrono_literals;

constexpr auto kInitiateLimit = 8s;
constexpr auto kTestDialLimit = 6s;
constexpr auto kCallStatusLimit = 4s;
constexpr auto kEndCallLimit = 5s;
constexpr auto kDispositionLimit = 8s;
constexpr auto kQuickNoteLimit = 8s;
constexpr auto kHistoryLimit = 8s;
constexpr auto kDevicesLimit = 4s;

QString callPath(qint64 id, const QString &action)
{
    return QStringLiteral("/api/v1/calls/%1/%2").arg(id).arg(action);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QVariantMap emptyHistory()
{
    return { { QStringLiteral("items"), QVariant::fromValue(QList<QJsonObject>()) },
        { QStringLiteral("total"), 0 } };
}

// A page number field: its default when missing, absent when of another type.
std::optional<qint64> pageField(const QJsonValue &data, const QString &key, qint64 fallback)
{
    const QJsonValue value = api::field(data, key);
    return isPresent(value) ? jsonInteger(value) : std::optional<qint64>(fallback);
}

} // namespace

QCoro::Task<std::optional<qint64>> ApiService::initiateCall(
    QString phoneNumber, QString source, InitiateCallOptions options)
{
    QPointer<ApiService> self(this);
    lastCallError.reset();
    try {
        OrderedJsonObject body;
        body.add(QStringLiteral("source"), source)
            .add(QStringLiteral("sim_slot"), options.simSlot)
            .add(QStringLiteral("carrier_name"), options.carrierName);
        if (options.leadId)
            body.add(QStringLiteral("lead_id"), *options.leadId);
        body.add(QStringLiteral("phone_number"), phoneNumber);
        const HttpResponse response
            = co_await _client->post(_url(QStringLiteral("/api/v1/calls/initiate")), _headers(true),
                body.toJson(), kInitiateLimit);
        if (!self || response.failed())
            co_return std::nullopt;
        if (response.statusCode == 403 || response.statusCode == 422) {
            const std::optional<QJsonObject> answer = api::parseObject(response.body, nullptr);
            const std::optional<QString> message
                = answer ? jsonText(answer->value(QStringLiteral("message"))) : std::nullopt;
            lastCallError = message.value_or(QStringLiteral("Call blocked by CRM policy."));
            co_return std::nullopt;
        }
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        if (!answer)
            co_return std::nullopt;
        co_return jsonInteger(
            api::field(answer->value(QStringLiteral("data")), QStringLiteral("call_attempt_id")));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QJsonObject>> ApiService::checkCallStatus(qint64 callAttemptId)
{
    if (!token)
        co_return std::nullopt;
    try {
        const HttpResponse response
            = co_await _client->get(_url(callPath(callAttemptId, QStringLiteral("status"))),
                _headers(false), kCallStatusLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        if (!answer || !answer->value(QStringLiteral("data")).isObject())
            co_return std::nullopt;
        co_return answer->value(QStringLiteral("data")).toObject();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> ApiService::endCall(qint64 callAttemptId, int durationSeconds)
{
    if (!token)
        co_return false;
    try {
        OrderedJsonObject body;
        if (durationSeconds > 0)
            body.add(QStringLiteral("duration_seconds"), durationSeconds);
        const HttpResponse response
            = co_await _client->post(_url(callPath(callAttemptId, QStringLiteral("end"))),
                _headers(true), body.toJson(), kEndCallLimit);
        co_return !response.failed() && response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ApiService::submitDisposition(
    qint64 callAttemptId, QString disposition, QString notes, DispositionOptions options)
{
    QPointer<ApiService> self(this);
    lastCallError.reset();
    try {
        OrderedJsonObject body;
        body.add(QStringLiteral("disposition"), disposition)
            .add(QStringLiteral("notes"), notes)
            .add(QStringLiteral("followup_datetime"), textOrNull(options.followupDatetime))
            .add(QStringLiteral("followup_title"), textOrNull(options.followupTitle))
            .add(QStringLiteral("queue_id"),
                options.queueId ? QJsonValue(*options.queueId) : QJsonValue(QJsonValue::Null));
        if (options.leadStatus && !options.leadStatus->isEmpty())
            body.add(QStringLiteral("lead_status"), *options.leadStatus);
        const HttpResponse response
            = co_await _client->post(_url(callPath(callAttemptId, QStringLiteral("disposition"))),
                _headers(true), body.toJson(), kDispositionLimit);
        if (!self)
            co_return false;
        if (response.failed()) {
            lastCallError = QStringLiteral("Network error saving disposition: ") + response.error;
            co_return false;
        }
        if (response.statusCode == 200)
            co_return true;
        const std::optional<QJsonObject> answer = api::parseObject(response.body, nullptr);
        const std::optional<QString> message
            = answer ? jsonText(answer->value(QStringLiteral("message"))) : std::nullopt;
        lastCallError = message.value_or(
            QStringLiteral("Failed to save disposition (%1).").arg(response.statusCode));
        co_return false;
    } catch (...) {
        if (self)
            lastCallError = QStringLiteral("Network error saving disposition: unexpected failure");
        co_return false;
    }
}

QCoro::Task<bool> ApiService::quickSaveNote(qint64 leadId, QString note)
{
    const QString trimmed = note.trimmed();
    if (!token || trimmed.isEmpty())
        co_return false;
    try {
        const QByteArray body = OrderedJsonObject()
                                    .add(QStringLiteral("lead_id"), leadId)
                                    .add(QStringLiteral("note"), trimmed)
                                    .toJson();
        const HttpResponse response
            = co_await _client->post(_url(QStringLiteral("/api/v1/calls/quick-note")),
                _headers(true), body, kQuickNoteLimit);
        co_return !response.failed() && response.statusCode == 200;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QVariantMap> ApiService::fetchHistory(int page)
{
    if (!token)
        co_return emptyHistory();
    try {
        const HttpResponse response
            = co_await _client->get(_url(QStringLiteral("/api/v1/calls/history?page=%1").arg(page)),
                _headers(false), kHistoryLimit);
        const std::optional<QJsonObject> answer = api::acceptedObject(response);
        if (!answer || !api::isSuccess(*answer))
            co_return emptyHistory();
        const QJsonValue data = answer->value(QStringLiteral("data"));
        const QJsonValue list = api::field(data, QStringLiteral("items"));
        const std::optional<QList<QJsonObject>> items
            = isPresent(list) ? api::objectList(list) : std::optional(QList<QJsonObject>());
        const std::optional<qint64> total = pageField(data, QStringLiteral("total"), 0);
        const std::optional<qint64> current = pageField(data, QStringLiteral("current_page"), 1);
        const std::optional<qint64> last = pageField(data, QStringLiteral("last_page"), 1);
        if (!items || !total || !current || !last)
            co_return emptyHistory();
        co_return QVariantMap { { QStringLiteral("items"), QVariant::fromValue(*items) },
            { QStringLiteral("total"), int(*total) },
            { QStringLiteral("current_page"), int(*current) },
            { QStringLiteral("last_page"), int(*last) } };
    } catch (...) {
        co_return emptyHistory();
    }
}

QCoro::Task<std::optional<QVariantMap>> ApiService::testDeviceDial(
    QString mode, QString phoneNumber)
{
    try {
        const QByteArray body
            = OrderedJsonObject()
                  .add(QStringLiteral("phone_number"), phoneNumber)
                  .add(QStringLiteral("source"), QStringLiteral("direct_mobile_relay"))
                  .add(QStringLiteral("mode"), mode)
                  .toJson();
        const HttpResponse response = co_await _client->post(
            _url(QStringLiteral("/api/v1/calls/initiate")), _headers(true), body, kTestDialLimit);
        if (response.failed() || response.statusCode != 200)
            co_return std::nullopt;
        const std::optional<QJsonValue> answer = api::parseJson(response.body, nullptr);
        if (!answer)
            co_return std::nullopt;
        co_return QVariantMap { { QStringLiteral("success"), true },
            { QStringLiteral("data"), answer->toVariant() } };
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QJsonObject>> ApiService::checkDevicesStatus()
{
    if (!token)
        co_return std::nullopt;
    try {
        const HttpResponse response = co_await _client->get(
            _url(QStringLiteral("/api/v1/devices/status")), _headers(false), kDevicesLimit);
        co_return api::acceptedObject(response);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace tavro
