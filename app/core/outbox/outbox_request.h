#pragma once

#include "core/http/direct_http_client.h"
#include "core/outbox/outbox_write.h"

#include <optional>

namespace tavro {

// The HTTP request of a write: `baseUrl` before its path, its own headers, then Authorization
// with the token when one is held and Idempotency-Key when a key is given; its body, or its form
// built afresh (file parts read from their files). Absent when a file of the form cannot be read.
std::optional<HttpRequest> outboxHttpRequest(const OutboxWrite &write, const QString &baseUrl,
    const std::optional<QString> &token, const QString &idempotencyKey = {});

} // namespace tavro
