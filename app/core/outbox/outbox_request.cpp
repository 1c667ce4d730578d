/*
 * Builds the HttpRequest of one outbox write: its own headers, then Authorization and
 * Idempotency-Key, then either its raw body or a multipart form rebuilt from its parts.
 */
#include "core/outbox/outbox_request.h"

#include "core/http/api_multipart.h"

namespace tavro {

std::optional<HttpRequest> outboxHttpRequest(const OutboxWrite &write, const QString &baseUrl,
    const std::optional<QString> &token, const QString &idempotencyKey)
{
    // Base URL and path are joined as plain text, with no separator added between them.
    HttpRequest request { write.method, QUrl(baseUrl + write.path), write.headers };
    if (token)
        request.headers.append({ "Authorization", "Bearer " + token->toUtf8() });
    if (!idempotencyKey.isEmpty())
        request.headers.append({ "Idempotency-Key", idempotencyKey.toLatin1() });
    request.deadline = write.deadline;
    request.deadlineEndsAtHeaders = write.deadlineEndsAtHeaders;
    if (write.form.isEmpty()) {
        request.body = write.body;
        return request;
    }
    api::MultipartForm form;
    for (const OutboxFormPart &part : write.form) {
        if (!part.isFile())
            form.addField(part.name, part.value);
        else if (!form.addFile(part.name, part.filePath, part.fileName))
            return std::nullopt;
    }
    request.multipart = form.take();
    return request;
}

} // namespace tavro
