#pragma once

#include "base/envelope.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace tavro::server {

inline constexpr qsizetype kMaxJsonBodyBytes = 1024 * 1024;

// Reads a request body as a JSON object: an empty body counts as {}, anything else that is not a
// JSON object (or is larger than kMaxJsonBodyBytes) is refused with the matching 4xx.
std::variant<QJsonObject, ApiError> readJsonObject(const QByteArray &body);

// Typed, validated access to the fields of a JSON object. The first problem found is kept; callers
// read every field they need and then check ok() once.
class JsonFields {
public:
    explicit JsonFields(QJsonObject object);

    bool has(const QString &key) const; // present and not null
    // Text fields: absent or null give nothing; another type is an error. Values are trimmed.
    std::optional<QString> optionalText(const QString &key, int maxLength = 255);
    // As optionalText, but kept exactly as sent (passwords).
    std::optional<QString> rawText(const QString &key, int maxLength);
    // Must be present and non-empty after trimming.
    QString requiredText(const QString &key, int maxLength = 255);
    std::optional<qint64> optionalInteger(const QString &key, qint64 min, qint64 max);
    qint64 requiredInteger(const QString &key, qint64 min, qint64 max);
    // true/false or the integers 1/0.
    std::optional<bool> optionalFlag(const QString &key);
    QList<qint64> requiredIdList(const QString &key, int maxCount);

    void fail(const QString &key, const QString &message);
    bool ok() const { return !_error.has_value(); }
    ApiError error() const { return _error.value_or(ApiError {}); }

private:
    std::nullopt_t failTooLong(const QString &key, int maxLength);

    QJsonObject _object;
    std::optional<ApiError> _error;
};

// The body's fields, or why the body was refused:
//     auto [fields, error] = readBody(request.body());
struct BodyFields {
    JsonFields fields;
    std::optional<ApiError> error;
};
BodyFields readBody(const QByteArray &body);

// "lead_id" -> "lead id" for messages an agent may read.
QString fieldLabel(const QString &key);

// The refusal of a text field that could not be stored as sent (a NUL, a lone surrogate, bytes
// that are not UTF-8), the same whether the field came as JSON or as a multipart part.
ApiError notPlainText(const QString &key);

} // namespace tavro::server
