#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavro::server {

struct MultipartPart {
    QString name;
    QString fileName; // as the client sent it; never used as a path
    QByteArray contentType;
    QByteArray body;
    bool isFile() const { return !fileName.isEmpty(); }
};

struct MultipartForm {
    QList<MultipartPart> parts;
    const MultipartPart *part(const QString &name) const;
    // A text field's value, trimmed; empty when absent.
    QString text(const QString &name) const;
    // The first of these text fields whose bytes would not be stored as sent (see isPlainText);
    // empty when every one present would.
    QString firstAlteredText(const QStringList &names) const;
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

} // namespace tavro::server
