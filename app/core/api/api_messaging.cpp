// Message templates, call scripts, and messages sent through the companion phone.
#include "core/api/api_service.h"
#include "core/http/api_json.h"
#include "models/ordered_json.h"

#include <QFileInfo>
#include <QPointer>

namespace tavro {

namespace {

using namespace std::chrono_literals;

// Each limit becomes the deadline of the one request kind it names; the send limit applies to the
// plain JSON send and the attachment limit to the form upload.
constexpr auto kTemplatesLimit = 6s;
constexpr auto kSendLimit = 8s;
constexpr auto kSendAttachmentLimit = 30s;
constexpr auto kSmsHistoryLimit = 8s;

// Used both for the send itself and, with "/history" appended, for the history read.
const QString kSmsPath = QStringLiteral("/api/v1/companion/sms");

// Failure map of sendSms; "message" is added only when a text is given, so callers can tell a
// silent failure from one the server explained.
QVariantMap sendFailure(const std::optional<QString> &message = std::nullopt)
{
    QVariantMap result { { QStringLiteral("success"), false } };
    if (message)
        result.insert(QStringLiteral("message"), *message);
    return result;
}

// A message kept in the outbox: sent as far as the agent is concerned, marked so the caller can
// say it waits for the server.
QVariantMap queuedSend()
{
    return { { QStringLiteral("success"), true }, { QStringLiteral("queued"), true } };
}

// Label stored with the outbox write; the number is masked, and any channel other than the two
// named gets the SMS wording.
QString sendLabel(const QString &channel, const QString &phone)
{
    const QString to = LeadModel::maskNumber(phone);
    if (channel == QLatin1String("whatsapp_business"))
        return QStringLiteral("WhatsApp message to %1").arg(to);
    if (channel == QLatin1String("file"))
        return QStringLiteral("File for %1").arg(to);
    return QStringLiteral("SMS to %1").arg(to);
}

} // namespace

QCoro::Task<QList<QJsonObject>> ApiService::_fetchCachedList(
    QString path, QString key, QList<QJsonObject> ApiService::*cache)
{
    // Watches for the service being destroyed while the request is awaited.
    QPointer<ApiService> self(this);
    // Always a copy: QCoro moves from a plain lvalue handed to co_return, which would empty the
    // cache itself.
    const auto cached = [this, cache] {
        return QList<QJsonObject>(this->*cache);
    };
    // Signed out, nothing is requested and the last fetched list comes back.
    if (!token)
        co_return cached();
    // Absent when the service is gone (nothing to fall back on) or the exchange threw.
    std::optional<QList<QJsonObject>> result = co_await _call<std::optional<QList<QJsonObject>>>(
        std::nullopt, _request("GET", path, std::nullopt, kTemplatesLimit),
        [this, key, cache, cached](const HttpResponse &response) {
            // An answer that is not an accepted object leaves the cache untouched and returns its
            // copy.
            const std::optional<QJsonObject> answer = api::acceptedObject(response);
            if (!answer)
                return cached();
            // The list sits under data.<key>, e.g. data.templates for fetchMessageTemplates.
            const QJsonValue list = api::field(answer->value(QStringLiteral("data")), key);
            // A missing key counts as an empty list, which then replaces the cache; a present
            // value that is not a list of objects keeps the old cache.
            const std::optional<QList<QJsonObject>> fetched
                = isPresent(list) ? api::objectList(list) : std::optional(QList<QJsonObject>());
            if (!fetched)
                return cached();
            // Replaced whole, never edited, so earlier copies handed out stay as they were.
            this->*cache = *fetched;
            return *fetched;
        },
        Guard::None);
    // Absent result: with the service gone its cache cannot be read, so an empty list; otherwise
    // the exchange threw and the cache copy is returned.
    if (!result)
        co_return self ? cached() : QList<QJsonObject>();
    co_return std::move(*result);
}

QCoro::Task<QList<QJsonObject>> ApiService::fetchMessageTemplates()
{
    return _fetchCachedList(
        QStringLiteral("/api/v1/templates"), QStringLiteral("templates"), &ApiService::templates);
}

QCoro::Task<QList<QJsonObject>> ApiService::fetchCallScripts()
{
    return _fetchCachedList(
        QStringLiteral("/api/v1/scripts"), QStringLiteral("scripts"), &ApiService::scripts);
}

QString ApiService::renderTemplateText(
    const QString &text, const std::optional<LeadModel> &lead) const
{
    // Absent without a signed-in user or when the user object has no text under the key.
    const auto userText = [this](const QString &key) -> std::optional<QString> {
        return currentUser ? jsonText(currentUser->value(key)) : std::nullopt;
    };
    // An empty company is treated like a missing one and becomes "your team" below.
    const QString company = lead ? lead->company().value_or(QString()) : QString();
    // Replaced in this order; a value that itself holds a later placeholder gets replaced too.
    const QList<QPair<QString, QString>> values {
        { QStringLiteral("{name}"), lead ? lead->fullName() : QStringLiteral("Customer") },
        { QStringLiteral("{first_name}"), lead ? lead->firstName() : QStringLiteral("Customer") },
        { QStringLiteral("{last_name}"), lead ? lead->lastName().value_or(QString()) : QString() },
        { QStringLiteral("{company}"), company.isEmpty() ? QStringLiteral("your team") : company },
        { QStringLiteral("{phone}"), lead ? lead->phone() : QString() },
        { QStringLiteral("{agent_name}"),
            userText(QStringLiteral("name")).value_or(QStringLiteral("Executive")) },
        { QStringLiteral("{agent_phone}"), userText(QStringLiteral("phone")).value_or(QString()) },
    };
    // Example: "Hi {first_name} from {company} {agent_phone}" with no lead and no user phone
    // becomes "Hi Customer from your team", the trailing space removed by trimmed().
    QString out = text;
    for (const auto &[placeholder, value] : values)
        out.replace(placeholder, value, Qt::CaseSensitive);
    return out.trimmed();
}

QCoro::Task<QVariantMap> ApiService::sendSms(
    std::optional<qint64> leadId, QString message, QString phone, SendOptions options)
{
    // An id of zero or below counts as no lead, so lead_id is left out.
    const bool withLead = leadId && *leadId > 0;
    const QString attachment = options.attachmentPath;
    OutboxWrite write;
    // A form upload only when the path names an existing file; otherwise the attachment is dropped
    // and a JSON body is sent.
    if (!attachment.trimmed().isEmpty() && QFileInfo(attachment).isFile()) {
        const auto field = [&write](const QString &name, const QString &value) {
            write.form.append({ .name = name, .value = value });
        };
        field(QStringLiteral("phone"), phone);
        field(QStringLiteral("message"), message);
        // An attachment on the default "sms" channel goes out as "whatsapp_business"; other
        // channels pass unchanged.
        field(QStringLiteral("channel"),
            options.channel == QLatin1String("sms") ? QStringLiteral("whatsapp_business")
                                                    : options.channel);
        if (withLead)
            field(QStringLiteral("lead_id"), QString::number(*leadId));
        write.form.append({ .name = QStringLiteral("attachment"), .filePath = attachment });
        write.path = kSmsPath;
        // Only Accept is set here; the body is a form, not JSON, so _jsonWrite's headers do not
        // fit.
        write.headers = { { QByteArray("Accept"), QByteArray("application/json") } };
        write.deadline = kSendAttachmentLimit;
        write.deadlineEndsAtHeaders = true;
    } else {
        // Keeps the fields in the order added: phone, message, channel, then lead_id when present.
        OrderedJsonObject body;
        body.add(QStringLiteral("phone"), phone)
            .add(QStringLiteral("message"), message)
            .add(QStringLiteral("channel"), options.channel);
        if (withLead)
            body.add(QStringLiteral("lead_id"), *leadId);
        // Empty label here because it is set for both branches just below.
        write = _jsonWrite("POST", kSmsPath, body.toJson(), kSendLimit, {});
    }
    write.label = sendLabel(options.channel, phone);
    // Without a token the failure map comes back; a write the outbox holds reports queuedSend;
    // otherwise the lambda reads the server's answer.
    co_return co_await _write<QVariantMap>(
        sendFailure(), queuedSend(), std::move(write),
        [](const HttpResponse &response) {
            if (response.failed())
                return sendFailure();
            const std::optional<QJsonValue> answer = api::parseJson(response.body, nullptr);
            if (!answer)
                return sendFailure();
            const QJsonObject object = answer->toObject();
            // Only 200 or 201 with an object count as sent; a 202 object, for example, becomes a
            // failure carrying its "message".
            if (answer->isObject() && (response.statusCode == 200 || response.statusCode == 201)) {
                QVariantMap result { { QStringLiteral("success"), true } };
                // A key the server did not send is left out of the map rather than stored empty.
                for (const QString &key : { QStringLiteral("data"), QStringLiteral("message") }) {
                    if (isPresent(object.value(key)))
                        result.insert(key, object.value(key).toVariant());
                }
                return result;
            }
            // Non-object JSON, such as an array, gives a failure without a message.
            return sendFailure(answer->isObject()
                    ? jsonText(object.value(QStringLiteral("message")))
                    : std::nullopt);
        },
        Guard::None);
}

QCoro::Task<QVariantMap> ApiService::sendWhatsAppViaPhone(
    std::optional<qint64> leadId, QString message, QString phone, QString attachmentPath)
{
    return sendSms(leadId, message, phone, { QStringLiteral("whatsapp_business"), attachmentPath });
}

QCoro::Task<QVariantMap> ApiService::triggerFileOnPhone(
    QString filePath, std::optional<qint64> leadId, QString message, QString phone)
{
    // With no existing file the request still goes as JSON with channel "file".
    return sendSms(leadId, message, phone, { QStringLiteral("file"), filePath });
}

QCoro::Task<QList<QJsonObject>> ApiService::fetchSmsHistory()
{
    // A failed read and an empty history both come back as an empty list.
    Loaded<QList<QJsonObject>> loaded = co_await loadSmsHistory();
    co_return loaded.value.value_or(QList<QJsonObject>());
}

QCoro::Task<Loaded<QList<QJsonObject>>> ApiService::loadSmsHistory()
{
    using Result = Loaded<QList<QJsonObject>>;
    // Signed out, the notSignedIn value comes back without a request; the lambda runs on a worker
    // thread and captures nothing of the service.
    return _callOffThread<Result>(api::notSignedIn<QList<QJsonObject>>(),
        _request("GET", kSmsPath + QStringLiteral("/history"), std::nullopt, kSmsHistoryLimit),
        [](const HttpResponse &response) -> Result {
            const std::optional<QJsonObject> answer = api::acceptedObject(response);
            if (!answer)
                return Result::failed(api::failureText(response));
            const QJsonValue data = answer->value(QStringLiteral("data"));
            // A missing data or items value means an empty history, not a failure.
            if (!isPresent(data))
                return Result::of({});
            const QJsonValue items = api::field(data, QStringLiteral("items"));
            if (!isPresent(items))
                return Result::of({});
            const std::optional<QList<QJsonObject>> list = api::objectList(items);
            // Items present but not a list of objects is a failed read with kUnreadableAnswer.
            return list ? Result::of(*list) : Result::failed(api::kUnreadableAnswer);
        });
}

} // namespace tavro
