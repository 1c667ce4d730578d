#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QIODevice;

namespace tavro::server {

struct MultipartPart {
    QString name;
    QString fileName; // as the client sent it; never used as a path
    QByteArray contentType;
    // Where the part's content lies in the body, and the content itself when it was small
    // enough to keep in memory (see parseMultipartForm).
    qint64 offset = 0;
    qint64 size = 0;
    QByteArray body;
    bool inMemory = true;
    bool isFile() const { return !fileName.isEmpty(); }
};

struct MultipartForm {
    QList<MultipartPart> parts;
    // The body the parts lie in, for parts not kept in memory.
    std::shared_ptr<QIODevice> source;

    const MultipartPart *part(const QString &name) const;
    // A text field's value, trimmed; empty when absent.
    QString text(const QString &name) const;
    // The first of these fields whose bytes would not be stored as sent (see isPlainText); empty
    // when every one present would. A field the route reads as text counts whether or not the
    // client gave it a file name.
    QString firstAlteredText(const QStringList &names) const;
    // At most maxBytes of a part's content.
    QByteArray read(const MultipartPart &part, qint64 maxBytes) const;
    // Copies a part's content to a device, a buffer at a time; false on a read or write failure.
    bool copy(const MultipartPart &part, QIODevice &to) const;
};

// Whether bytes are text that survives being stored unchanged: well-formed UTF-8 (no overlong
// forms, surrogates or code points past U+10FFFF, nothing cut short) without NUL. Anything else
// would be replaced or cut when read as text.
bool isPlainText(const QByteArray &bytes);

bool isMultipartForm(const QByteArray &contentTypeHeader);

// Parses a multipart/form-data body (RFC 7578). Nothing on any framing error: no or bad boundary,
// missing closing delimiter, over-long headers, parts without a name, too many parts.
std::optional<MultipartForm> parseMultipartForm(
    const QByteArray &contentTypeHeader, const QByteArray &body);
// The same over a seekable device (an upload kept in a file), read a buffer at a time: parts up to
// inMemoryBytes are kept in memory, larger ones stay where they are in the body.
std::optional<MultipartForm> parseMultipartForm(const QByteArray &contentTypeHeader,
    std::shared_ptr<QIODevice> body, qint64 inMemoryBytes = 64 * 1024);

} // namespace tavro::server
