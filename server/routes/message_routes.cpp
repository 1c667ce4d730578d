/*
 * Queues an agent's outgoing messages for the companion phone and lists that agent's message
 * history. send reads the fields from either a JSON body or a multipart form into one
 * OutgoingMessage. It checks them in validate, resolves the optional lead, writes any attachment
 * to disk, picks a thread with threadFor and inserts the row for the relay. The multipart form
 * lives for the whole of send, because the attachment pointer refers into it and the bytes are
 * copied from it only after validation.
 */
#include "auth/secrets.h"
#include "base/json_fields.h"
#include "base/server_clock.h"
#include "domain/file_names.h"
#include "domain/vocabulary.h"
#include "http/multipart_parser.h"
#include "routes/server_context.h"

#include <QDir>
#include <QJsonArray>
#include <QSaveFile>

namespace tavro::server {

namespace {

using Method = HttpMethod;

// This limit is checked against the attachment part's size. The route's 26 MB body limit leaves
// room for the multipart framing around a file of this size.
constexpr qsizetype kMaxAttachmentBytes = 25 * 1024 * 1024;
const QString kOwnPhone = QStringLiteral("SELF_DEVICE"); // a file pushed to the agent's own phone

struct OutgoingMessage {
    QString phone;
    QString text;
    QString channel = QStringLiteral("sms");
    std::optional<qint64> leadId;
    // Points into the MultipartForm it was read from and is null for JSON bodies, so that form
    // must outlive this struct.
    const MultipartPart *attachment = nullptr;
};

// The same fields arrive as JSON or as multipart text parts; both end up here.
std::optional<ApiError> validate(const OutgoingMessage &message)
{
    // The checks run in this order and the first failure is returned, so a bad channel is reported
    // even when the phone is also missing.
    if (!messageChannels().contains(message.channel))
        return invalidField(QStringLiteral("channel"),
            QStringLiteral("The channel must be one of: %1.")
                .arg(messageChannels().join(QStringLiteral(", "))));
    // Only the file channel may address kOwnPhone and skip isPlausiblePhone. With any other
    // channel, that value is judged like any number.
    const bool ownPhone = message.channel == QLatin1String("file") && message.phone == kOwnPhone;
    if (message.phone.isEmpty())
        return invalidField(
            QStringLiteral("phone"), QStringLiteral("The phone field is required."));
    if (!ownPhone && !isPlausiblePhone(message.phone))
        return invalidField(QStringLiteral("phone"),
            QStringLiteral("The phone field must be a valid phone number."));
    // The JSON reader accepts up to 100000 characters, so text of 2001 to 100000 characters
    // reaches this check and gets its message-specific error.
    if (message.text.size() > 2000)
        return invalidField(QStringLiteral("message"),
            QStringLiteral("The message may not be longer than 2000 characters."));
    // Empty text is allowed only when a file is attached.
    if (message.text.isEmpty() && !message.attachment)
        return invalidField(
            QStringLiteral("message"), QStringLiteral("The message field is required."));
    if (message.attachment && message.attachment->size > kMaxAttachmentBytes)
        return ApiError { HttpStatus::PayloadTooLarge,
            QStringLiteral("The attachment exceeds the 25 MB limit."), {} };
    return std::nullopt;
}

// Returns the message or the first body or field error. A JSON body never carries an attachment.
std::variant<OutgoingMessage, ApiError> readJsonMessage(const QByteArray &body)
{
    auto [fields, error] = readBody(body);
    if (error)
        return *error;
    OutgoingMessage message;
    // A missing phone or message becomes an empty string here and is reported as required by
    // validate.
    message.phone = fields.optionalText(QStringLiteral("phone"), 40).value_or(QString());
    message.text = fields.optionalText(QStringLiteral("message"), 100000).value_or(QString());
    message.channel
        = fields.optionalText(QStringLiteral("channel"), 40).value_or(QStringLiteral("sms"));
    // Stays empty when absent; when present, it must lie between 1 and the given upper bound.
    message.leadId = fields.optionalInteger(QStringLiteral("lead_id"), 1, 1000000000000000LL);
    if (!fields.ok())
        return fields.error();
    return message;
}

// Fills message from the form's text parts and its attachment part. It returns on the first
// problem, which can leave message partly filled.
std::optional<ApiError> readMultipartMessage(const MultipartForm &form, OutgoingMessage *message)
{
    // Parts are bytes; a text field that is not clean UTF-8 would be stored altered.
    const QString altered = form.firstAlteredText({ QStringLiteral("phone"),
        QStringLiteral("message"), QStringLiteral("channel"), QStringLiteral("lead_id") });
    if (!altered.isEmpty())
        return notPlainText(altered);
    message->phone = form.text(QStringLiteral("phone"));
    message->text = form.text(QStringLiteral("message"));
    const QString channel = form.text(QStringLiteral("channel"));
    message->channel = channel.isEmpty() ? QStringLiteral("sms") : channel;
    const QString lead = form.text(QStringLiteral("lead_id"));
    if (!lead.isEmpty()) {
        bool ok = false;
        // There is no upper bound here, unlike the JSON path. "0" and "-5" fail the range test,
        // and "12a" fails because toLongLong sets ok to false.
        const qint64 id = lead.toLongLong(&ok);
        if (!ok || id < 1)
            return invalidField(QStringLiteral("lead_id"),
                QStringLiteral("The lead id field must be a whole number."));
        message->leadId = id;
    }
    const MultipartPart *attachment = form.part(QStringLiteral("attachment"));
    // A part named attachment that is not a file is refused. An absent part just leaves the
    // message without one.
    if (attachment && !attachment->isFile())
        return invalidField(
            QStringLiteral("attachment"), QStringLiteral("The attachment must be a file."));
    message->attachment = attachment;
    return std::nullopt;
}

// Messages to one number share a thread: the lead's id when the number belongs to a lead, else the
// thread the number already had.
qint64 threadFor(ServerContext &context, const Agent &agent, const QString &phone,
    const std::optional<Row> &lead)
{
    if (lead)
        return lead->value(QStringLiteral("id")).toLongLong();
    // Without a lead, the agent's messages are scanned newest first. The first one whose number
    // phoneDigits maps to the same string gives the thread, so the most recent matching thread
    // wins; empty digits never match and give 0.
    const QString digits = phoneDigits(phone);
    for (const Row &row :
        context.db.all(QStringLiteral("SELECT thread_id, phone_number FROM messages "
                                      "WHERE user_id = ? ORDER BY id DESC"),
            { agent.id })) {
        if (!digits.isEmpty()
            && phoneDigits(row.value(QStringLiteral("phone_number")).toString()) == digits)
            return row.value(QStringLiteral("thread_id")).toLongLong();
    }
    return 0;
}

HttpResponse send(ServerContext &context, const HttpRequest &request, const Agent &agent)
{
    const QByteArray contentType = request.value(QByteArrayLiteral("Content-Type"));
    OutgoingMessage message;
    std::optional<MultipartForm> form;
    if (isMultipartForm(contentType)) {
        // Without body data, the form stays empty and the request is answered 400.
        if (request.bodyData())
            form = parseMultipartForm(
                contentType, std::shared_ptr<QIODevice>(request.bodyData()->open()));
        if (!form)
            return failure(
                HttpStatus::BadRequest, QStringLiteral("The multipart body could not be read."));
        if (const auto problem = readMultipartMessage(*form, &message))
            return failure(*problem);
    } else {
        // This route keeps large bodies in a file; a JSON one is read back, within the common
        // limit for JSON bodies.
        QByteArray json = request.body();
        // A body kept in a file is read back only if it fits the default RouteBody limit, because
        // this route's own limit is sized for attachments.
        if (const RequestBody *body = request.bodyData(); body && body->inFile()) {
            const std::unique_ptr<QIODevice> file = body->open();
            if (body->size() > RouteBody().maxBytes || !file)
                return failure(
                    HttpStatus::PayloadTooLarge, QStringLiteral("The request is too large."));
            json = file->readAll();
        }
        auto parsed = readJsonMessage(json);
        if (const ApiError *error = std::get_if<ApiError>(&parsed))
            return failure(*error);
        message = std::get<OutgoingMessage>(parsed);
    }
    if (const auto problem = validate(message))
        return failure(*problem);

    std::optional<Row> lead;
    if (message.leadId) {
        // The lead is looked up under the agent's id, so another agent's lead id is answered as
        // not found.
        lead = context.records.lead(agent.id, *message.leadId);
        if (!lead)
            return failure(notFound(QStringLiteral("Lead")));
    }

    QString attachmentName;
    QString attachmentFile;
    if (message.attachment) {
        attachmentName = safeDisplayName(message.attachment->fileName);
        // The stored name is 16 random bytes written as 32 hex characters, in a folder per agent
        // id. The sanitized original name is kept only for display.
        attachmentFile = QString::fromLatin1(randomBytes(16).toHex());
        const QString folder
            = QDir(context.options.attachmentsDir()).filePath(QString::number(agent.id));
        // QSaveFile writes to a temporary file and commit gives it the final name, so a failed
        // copy leaves nothing under that name.
        QSaveFile file(QDir(folder).filePath(attachmentFile));
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)
            || !form->copy(*message.attachment, file) || !file.commit())
            return failure(HttpStatus::InternalServerError,
                QStringLiteral("The attachment could not be stored."));
    }

    const QString contactName = lead
        ? Records::leadFullName(*lead)
        : (message.phone == kOwnPhone ? QStringLiteral("My phone")
                                      : QStringLiteral("Direct Contact"));
    const qint64 now = ServerClock::nowMs();
    const qint64 thread = threadFor(context, agent, message.phone, lead);
    NewMessage queued;
    queued.userId = agent.id;
    if (lead)
        queued.leadId = lead->value(QStringLiteral("id")).toLongLong();
    queued.threadId = thread;
    queued.phoneNumber = message.phone;
    queued.contactName = contactName;
    queued.body = message.text;
    queued.channel = message.channel;
    queued.attachmentName = attachmentName;
    queued.attachmentFile = attachmentFile;
    queued.deliverAt = context.relay.nextStepAt();
    queued.createdAt = now;
    const auto id = context.stores.messages.insert(queued);
    if (!id)
        return failure(
            HttpStatus::InternalServerError, QStringLiteral("The message could not be queued."));
    // Read back so the answer shows the stored row as Records::messageJson renders it.
    const std::optional<Row> row
        = context.db.one(QStringLiteral("SELECT * FROM messages WHERE id = ?"), { *id });
    return success(Records::messageJson(*row), QStringLiteral("Queued on the companion phone."),
        HttpStatus::Created);
}

HttpResponse history(ServerContext &context, const Agent &agent)
{
    // The newest 500, oldest first, as a conversation reads.
    QJsonArray items;
    // The inner query takes the newest 500 by created_at, then id, and the outer query reverses
    // them. With 600 messages, the oldest 100 are left out.
    for (const Row &row :
        context.db.all(QStringLiteral("SELECT * FROM (SELECT * FROM messages WHERE user_id = ? "
                                      "ORDER BY created_at DESC, id DESC LIMIT 500) "
                                      "ORDER BY created_at ASC, id ASC"),
            { agent.id }))
        items.append(Records::messageJson(row));
    return success(QJsonObject {
        { QStringLiteral("items"), items }, { QStringLiteral("total"), items.size() } });
}

} // namespace

void registerMessageRoutes(RouteRegistry &routes, ServerContext &context)
{
    // The lambdas keep a raw pointer, so context must outlive the registered routes.
    ServerContext *ctx = &context;
    // A 25 MB attachment with room for its multipart framing, kept in a file while it arrives.
    routes.addAgent(
        Method::Post, QStringLiteral("/api/v1/companion/sms"),
        [ctx](
            const HttpRequest &request, const Agent &agent) { return send(*ctx, request, agent); },
        RouteBody { 26 * 1024 * 1024, true });
    routes.addAgent(Method::Get, QStringLiteral("/api/v1/companion/sms/history"),
        [ctx](const HttpRequest &, const Agent &agent) { return history(*ctx, agent); });
}

} // namespace tavro::server
