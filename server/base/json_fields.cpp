/*
 * Turns a request body into validated, typed values. readJsonObject checks size, emptiness, syntax
 * and object shape in that order. readBody wraps the result in a JsonFields, which holds an empty
 * object when the body was refused. Each reader returns an optional or a zero or empty default,
 * and passes failures through fail, which keeps only the first. A handler can therefore read all
 * its fields and check ok() once. rawText is the base of the text readers: optionalText trims its
 * result, and requiredText adds the non-empty rule.
 */
#include "base/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

namespace tavro::server {

std::variant<QJsonObject, ApiError> readJsonObject(const QByteArray &body)
{
    // The size is checked before parsing, so an oversized body is never parsed and gets 413.
    if (body.size() > kMaxJsonBodyBytes)
        return ApiError { HttpStatus::PayloadTooLarge,
            QStringLiteral("The request body is too large."), {} };
    // A body of only whitespace counts as {}, so endpoints without parameters accept an empty
    // body.
    if (body.trimmed().isEmpty())
        return QJsonObject {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return ApiError { HttpStatus::BadRequest,
            QStringLiteral("The request body is not valid JSON."), {} };
    // Valid JSON that is an array or a scalar gets 422, not the 400 used for broken syntax.
    if (!document.isObject())
        return ApiError { HttpStatus::UnprocessableEntity,
            QStringLiteral("The request body must be a JSON object."), {} };
    return document.object();
}

BodyFields readBody(const QByteArray &body)
{
    std::variant<QJsonObject, ApiError> parsed = readJsonObject(body);
    // On refusal the fields wrap an empty object, so the caller must check error before trusting
    // anything read from fields.
    if (const ApiError *error = std::get_if<ApiError>(&parsed))
        return { JsonFields(QJsonObject {}), *error };
    return { JsonFields(std::get<QJsonObject>(parsed)), std::nullopt };
}

QString fieldLabel(const QString &key)
{
    QString label = key;
    label.replace(QLatin1Char('_'), QLatin1Char(' '));
    return label;
}

ApiError notPlainText(const QString &key)
{
    return invalidField(key,
        QStringLiteral("The %1 field must be plain text without NUL characters.")
            .arg(fieldLabel(key)));
}

JsonFields::JsonFields(QJsonObject object) : _object(std::move(object)) { }

bool JsonFields::has(const QString &key) const
{
    const QJsonValue value = _object.value(key);
    // An explicit JSON null is treated exactly like a missing key by every reader.
    return !value.isUndefined() && !value.isNull();
}

void JsonFields::fail(const QString &key, const QString &message)
{
    // Later failures are dropped, so the reported field is the first failing one in the order the
    // handler read them.
    if (!_error)
        _error = invalidField(key, message);
}

std::nullopt_t JsonFields::failTooLong(const QString &key, int maxLength)
{
    fail(key,
        QStringLiteral("The %1 field may not be longer than %2 characters.")
            .arg(fieldLabel(key))
            .arg(maxLength));
    return std::nullopt;
}

std::optional<QString> JsonFields::optionalText(const QString &key, int maxLength)
{
    // No limit is applied here because the limit applies after trimming; e.g. with maxLength 5, "
    // abc  " (7 characters) passes as "abc".
    const std::optional<QString> raw = rawText(key, std::numeric_limits<int>::max());
    if (!raw)
        return std::nullopt;
    const QString text = raw->trimmed();
    if (text.size() > maxLength)
        return failTooLong(key, maxLength);
    return text;
}

std::optional<QString> JsonFields::rawText(const QString &key, int maxLength)
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = _object.value(key);
    // Numbers and booleans are refused, not converted to text.
    if (!value.isString()) {
        fail(key, QStringLiteral("The %1 field must be text.").arg(fieldLabel(key)));
        return std::nullopt;
    }
    const QString text = value.toString();
    if (text.size() > maxLength)
        return failTooLong(key, maxLength);
    // Stored as UTF-8 text: a NUL would cut it short and a lone surrogate would come back altered.
    if (text.contains(QChar(0)) || !text.isValidUtf16()) {
        // This checks _error directly instead of calling fail, because notPlainText builds a whole
        // ApiError with its own message; the first-error rule still holds.
        if (!_error)
            _error = notPlainText(key);
        return std::nullopt;
    }
    return text;
}

QString JsonFields::requiredText(const QString &key, int maxLength)
{
    const std::optional<QString> text = optionalText(key, maxLength);
    if (text && !text->isEmpty())
        return *text;
    fail(key, QStringLiteral("The %1 field is required.").arg(fieldLabel(key)));
    return {};
}

std::optional<qint64> JsonFields::optionalInteger(const QString &key, qint64 min, qint64 max)
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = _object.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number) {
        fail(key, QStringLiteral("The %1 field must be a whole number.").arg(fieldLabel(key)));
        return std::nullopt;
    }
    // Both bounds are inclusive; e.g. with min 1 and max 10, 0 fails and 10 passes.
    if (number < double(min) || number > double(max)) {
        fail(key,
            QStringLiteral("The %1 field must be between %2 and %3.")
                .arg(fieldLabel(key))
                .arg(min)
                .arg(max));
        return std::nullopt;
    }
    return qint64(number);
}

qint64 JsonFields::requiredInteger(const QString &key, qint64 min, qint64 max)
{
    // The separate presence check makes a missing field report "is required"; the 0 returned after
    // any failure carries no meaning.
    if (!has(key)) {
        fail(key, QStringLiteral("The %1 field is required.").arg(fieldLabel(key)));
        return 0;
    }
    return optionalInteger(key, min, max).value_or(0);
}

std::optional<bool> JsonFields::optionalFlag(const QString &key)
{
    if (!has(key))
        return std::nullopt;
    const QJsonValue value = _object.value(key);
    if (value.isBool())
        return value.toBool();
    // Only exactly 0 and 1 are accepted; 2 or the text "true" fail.
    if (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))
        return value.toDouble() == 1;
    fail(key, QStringLiteral("The %1 field must be true, false, 1 or 0.").arg(fieldLabel(key)));
    return std::nullopt;
}

QList<qint64> JsonFields::requiredIdList(const QString &key, int maxCount)
{
    const QJsonValue value = _object.value(key);
    // Absent, null, non-array and [] all get the same message.
    if (!value.isArray() || value.toArray().isEmpty()) {
        fail(key,
            QStringLiteral("The %1 field must be a non-empty list of ids.").arg(fieldLabel(key)));
        return {};
    }
    const QJsonArray array = value.toArray();
    if (array.size() > maxCount) {
        fail(key,
            QStringLiteral("The %1 field may hold at most %2 ids.")
                .arg(fieldLabel(key))
                .arg(maxCount));
        return {};
    }
    QList<qint64> ids;
    for (const QJsonValue &element : array) {
        const double number = element.toDouble();
        // Each element must be a whole number from 1 to 1e15; one bad element rejects the whole
        // list.
        if (!element.isDouble() || std::trunc(number) != number || number < 1 || number > 1e15) {
            fail(key,
                QStringLiteral("The %1 field must hold whole positive numbers.")
                    .arg(fieldLabel(key)));
            return {};
        }
        // Duplicates are dropped and first-seen order is kept: [3,1,3] gives [3,1]. maxCount is
        // checked against the list before duplicates are removed.
        if (!ids.contains(qint64(number)))
            ids.append(qint64(number));
    }
    return ids;
}

} // namespace tavro::server
