#pragma once

#include "core/http/direct_http_client.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace tavro {

// One field of a multipart form kept in the outbox: plain text, or a file the outbox holds a copy
// of (sent under `fileName`, the name the agent's file had).
struct OutboxFormPart {
    QString name;
    QString value;
    QString filePath; // empty for a text field
    QString fileName;

    bool isFile() const { return !filePath.isEmpty(); }
    bool operator==(const OutboxFormPart &other) const = default;
};

// A change the agent made, as the server is to receive it. The token is never part of it: every
// attempt carries the one held at that moment.
struct OutboxWrite {
    QByteArray method = "POST";
    QString path; // below the base URL, "/api/v1/..."
    HttpHeaders headers; // without Authorization
    std::optional<QByteArray> body; // JSON body; absent when the request has none
    QList<OutboxFormPart> form; // a multipart form instead of a body, when not empty
    std::chrono::milliseconds deadline { 0 };
    bool deadlineEndsAtHeaders = false;
    // What the agent did, in words, for the notice when the server refuses it.
    QString label;

    bool operator==(const OutboxWrite &other) const = default;
};

// A write as stored: the order it was made in, its Idempotency-Key and how often it was tried.
struct OutboxEntry {
    qint64 id = 0;
    QString key;
    OutboxWrite write;
    int attempts = 0;
    qint64 createdAtMs = 0;
};

// A write the server refused for good after the agent had been told it was saved.
struct OutboxRefusal {
    QString key;
    QString label;
    int statusCode = 0;
    QString message;
};

} // namespace tavro
