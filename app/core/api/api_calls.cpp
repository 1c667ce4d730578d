// Call attempts: registering, following, ending, the outcome, notes, history and device status.
#include "core/api/api_service.h"
#include "core/http/api_json.h"
#include "models/ordered_json.h"

namespace tavro {

namespace {

using namespace std::chrono_literals;

// Deadlines passed with each call request.
constexpr auto kInitiateLimit = 8s;
constexpr auto kTestDialLimit = 6s;
constexpr auto kCallStatusLimit = 4s;
constexpr auto kEndCallLimit = 5s;
constexpr auto kDispositionLimit = 8s;
constexpr auto kQuickNoteLimit = 8s;
constexpr auto kHistoryLimit = 8s;
constexpr auto kDevicesLimit = 4s;

// For example, callPath(42, "end") gives "/api/v1/calls/42/end".
QString callPath(qint64 id, const QString &action)
{
    return QStringLiteral("/api/v1/calls/%1/%2").arg(id).arg(action);
}

// Keeps the key in the body, sending JSON null when the text is absent.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// What fetchHistory hands back when loading fails: no items and a total of 0, with no page keys at
// all.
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

// A completed exchange with status 200 counts as done. The body is not read.
bool answered200(const HttpResponse &response)
{
    return !response.failed() && response.statusCode == 200;
}

// The answer must be accepted and carry data as an object. Anything else, including data given as
// an array, gives nothing.
std::optional<QJsonObject> dataObject(const HttpResponse &response)
{
    const std::optional<QJsonObject> answer = api::acceptedObject(response);
    if (!answer || !answer->value(QStringLiteral("data")).isObject())
        return std::nullopt;
    return answer->value(QStringLiteral("data")).toObject();
}

// Builds the map with items, total, current_page and last_page. The answer must be accepted and
// report success. A missing items list counts as an empty page, but any field of the wrong type
// fails the whole page as unreadable.
Loaded<QVariantMap> historyPage(const HttpResponse &response)
{
    using Result = Loaded<QVariantMap>;
    const std::optional<QJsonObject> answer = api::acceptedObject(response);
    if (!answer)
        return Result::failed(api::failureText(response));
    if (!api::isSuccess(*answer))
        return Result::failed(QStringLiteral("The server reported a failure."));
    const QJsonValue data = answer->value(QStringLiteral("data"));
    const QJsonValue list = api::field(data, QStringLiteral("items"));
    const std::optional<QList<QJsonObject>> items
        = isPresent(list) ? api::objectList(list) : std::optional(QList<QJsonObject>());
    const std::optional<qint64> total = pageField(data, QStringLiteral("total"), 0);
    const std::optional<qint64> current = pageField(data, QStringLiteral("current_page"), 1);
    const std::optional<qint64> last = pageField(data, QStringLiteral("last_page"), 1);
    if (!items || !total || !current || !last)
        return Result::failed(api::kUnreadableAnswer);
    // The page numbers are narrowed to int for the map.
    return Result::of({ { QStringLiteral("items"), QVariant::fromValue(*items) },
        { QStringLiteral("total"), int(*total) }, { QStringLiteral("current_page"), int(*current) },
        { QStringLiteral("last_page"), int(*last) } });
}

// Looser than the other readers. Any JSON value with status 200 counts as success and is passed on
// whole. For example, a body of [] gives success true with an empty list under data.
std::optional<QVariantMap> testDialResult(const HttpResponse &response)
{
    if (response.failed() || response.statusCode != 200)
        return std::nullopt;
    const std::optional<QJsonValue> answer = api::parseJson(response.body, nullptr);
    if (!answer)
        return std::nullopt;
    return QVariantMap { { QStringLiteral("success"), true },
        { QStringLiteral("data"), answer->toVariant() } };
}

} // namespace

QCoro::Task<std::optional<qint64>> ApiService::initiateCall(
    QString phoneNumber, QString source, InitiateCallOptions options)
{
    // Cleared first, so afterwards a set lastCallError means the server blocked the call (403 or
    // 422). Every other failure leaves it empty.
    lastCallError.reset();
    OrderedJsonObject body;
    body.add(QStringLiteral("source"), source)
        .add(QStringLiteral("sim_slot"), options.simSlot)
        .add(QStringLiteral("carrier_name"), options.carrierName);
    // lead_id is sent only for a call tied to a lead. The phone number is added last, keeping this
    // key order.
    if (options.leadId)
        body.add(QStringLiteral("lead_id"), *options.leadId);
    body.add(QStringLiteral("phone_number"), phoneNumber);
    return _call<std::optional<qint64>>(
        std::nullopt,
        _request("POST", QStringLiteral("/api/v1/calls/initiate"), body.toJson(), kInitiateLimit),
        [this](const HttpResponse &response) -> std::optional<qint64> {
            if (response.failed())
                return std::nullopt;
            // For a block, the server's message is used when the body is an object with text under
            // message. Otherwise the fixed wording is used.
            if (response.statusCode == 403 || response.statusCode == 422) {
                const std::optional<QJsonObject> answer = api::parseObject(response.body, nullptr);
                const std::optional<QString> message
                    = answer ? jsonText(answer->value(QStringLiteral("message"))) : std::nullopt;
                lastCallError = message.value_or(QStringLiteral("Call blocked by CRM policy."));
                return std::nullopt;
            }
            const std::optional<QJsonObject> answer = api::acceptedObject(response);
            if (!answer)
                return std::nullopt;
            // The id comes from data.call_attempt_id. A missing or non-integer id gives no call.
            return jsonInteger(api::field(
                answer->value(QStringLiteral("data")), QStringLiteral("call_attempt_id")));
        },
        Guard::None);
}

QCoro::Task<std::optional<QJsonObject>> ApiService::checkCallStatus(qint64 callAttemptId)
{
    return _call<std::optional<QJsonObject>>(std::nullopt,
        _request("GET", callPath(callAttemptId, QStringLiteral("status")), std::nullopt,
            kCallStatusLimit),
        dataObject);
}

QCoro::Task<bool> ApiService::endCall(qint64 callAttemptId, int durationSeconds)
{
    OrderedJsonObject body;
    // A zero or negative duration leaves the key out, so the server receives no duration.
    if (durationSeconds > 0)
        body.add(QStringLiteral("duration_seconds"), durationSeconds);
    return _call<bool>(false,
        _request(
            "POST", callPath(callAttemptId, QStringLiteral("end")), body.toJson(), kEndCallLimit),
        answered200);
}

QCoro::Task<bool> ApiService::submitDisposition(
    qint64 callAttemptId, QString disposition, QString notes, DispositionOptions options)
{
    // Cleared first; every path below either sets it again or returns success.
    lastCallError.reset();
    OrderedJsonObject body;
    // The follow-up and queue keys are always sent, as null when not given.
    body.add(QStringLiteral("disposition"), disposition)
        .add(QStringLiteral("notes"), notes)
        .add(QStringLiteral("followup_datetime"), textOrNull(options.followupDatetime))
        .add(QStringLiteral("followup_title"), textOrNull(options.followupTitle))
        .add(QStringLiteral("queue_id"),
            options.queueId ? QJsonValue(*options.queueId) : QJsonValue(QJsonValue::Null));
    // lead_status is sent only when it is given and not empty.
    if (options.leadStatus && !options.leadStatus->isEmpty())
        body.add(QStringLiteral("lead_status"), *options.leadStatus);
    // Absent only when the exchange itself threw; every answer leaves its words in lastCallError.
    const std::optional<bool> saved = co_await _write<std::optional<bool>>(
        std::nullopt, true,
        _jsonWrite("POST", callPath(callAttemptId, QStringLiteral("disposition")), body.toJson(),
            kDispositionLimit,
            QStringLiteral("Call outcome \"%1\" (call %2)").arg(disposition).arg(callAttemptId)),
        [this](const HttpResponse &response) -> std::optional<bool> {
            // A failed exchange gives false, not an absent value. Its error text goes into
            // lastCallError.
            if (response.failed()) {
                lastCallError
                    = QStringLiteral("Network error saving disposition: ") + response.error;
                return false;
            }
            // Status 200 alone counts as saved, whatever the body says.
            if (response.statusCode == 200)
                return true;
            const std::optional<QJsonObject> answer = api::parseObject(response.body, nullptr);
            const std::optional<QString> message
                = answer ? jsonText(answer->value(QStringLiteral("message"))) : std::nullopt;
            // The server's text message is used when present. Otherwise the status is shown, for
            // example "Failed to save disposition (500)."
            lastCallError = message.value_or(
                QStringLiteral("Failed to save disposition (%1).").arg(response.statusCode));
            return false;
        },
        Guard::None);
    if (!saved)
        lastCallError = QStringLiteral("Network error saving disposition: unexpected failure");
    co_return saved.value_or(false);
}

QCoro::Task<bool> ApiService::quickSaveNote(qint64 leadId, QString note)
{
    // A note that is empty after trimming sends nothing and gives false. The trimmed text is what
    // the server receives.
    const QString trimmed = note.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const QByteArray body = OrderedJsonObject()
                                .add(QStringLiteral("lead_id"), leadId)
                                .add(QStringLiteral("note"), trimmed)
                                .toJson();
    // The start of the note tells the agent which one it was.
    const QString gist = trimmed.size() > 40 ? trimmed.left(40) + QStringLiteral("…") : trimmed;
    co_return co_await _write<bool>(false, true,
        _jsonWrite("POST", QStringLiteral("/api/v1/calls/quick-note"), body, kQuickNoteLimit,
            QStringLiteral("Note \"%1\"").arg(gist)),
        answered200);
}

QCoro::Task<QVariantMap> ApiService::fetchHistory(int page)
{
    // The error text in loaded is dropped here, and any failure becomes emptyHistory.
    Loaded<QVariantMap> loaded = co_await loadHistory(page);
    co_return loaded.value.value_or(emptyHistory());
}

QCoro::Task<Loaded<QVariantMap>> ApiService::loadHistory(int page)
{
    // The page number goes into the query as given, without checks. The default passed is a
    // not-signed-in result.
    return _callOffThread<Loaded<QVariantMap>>(api::notSignedIn<QVariantMap>(),
        _request("GET", QStringLiteral("/api/v1/calls/history?page=%1").arg(page), std::nullopt,
            kHistoryLimit),
        historyPage);
}

QCoro::Task<std::optional<QVariantMap>> ApiService::testDeviceDial(
    QString mode, QString phoneNumber)
{
    // Uses the same endpoint as initiateCall, but with the source direct_mobile_relay, a mode, and
    // no SIM, carrier or lead fields.
    const QByteArray body
        = OrderedJsonObject()
              .add(QStringLiteral("phone_number"), phoneNumber)
              .add(QStringLiteral("source"), QStringLiteral("direct_mobile_relay"))
              .add(QStringLiteral("mode"), mode)
              .toJson();
    return _call<std::optional<QVariantMap>>(std::nullopt,
        _request("POST", QStringLiteral("/api/v1/calls/initiate"), body, kTestDialLimit),
        testDialResult, Guard::None);
}

QCoro::Task<std::optional<QJsonObject>> ApiService::checkDevicesStatus()
{
    // Off the GUI thread: read on every refresh of the workspace, whatever its size.
    return _callOffThread<std::optional<QJsonObject>>(std::nullopt,
        _request("GET", QStringLiteral("/api/v1/devices/status"), std::nullopt, kDevicesLimit),
        [](const HttpResponse &response) { return api::acceptedObject(response); });
}

} // namespace tavro
