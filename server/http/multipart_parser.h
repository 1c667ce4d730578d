#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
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
};

bool isMultipartForm(const QByteArray &contentTypeHeader);

// Parses a multipart/form-data body (RFC 7578). Nothing on any framing error: no or bad boundary,
// missing closing delimiter, over-long headers, parts without a name, too many parts.
std::optional<MultipartForm> parseMultipartForm(
    const QByteArray &contentTypeHeader, const QByteArray &body);

} // namespace tavro::server
