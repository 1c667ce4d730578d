/*
 * Implements the shared JSON reading rules: integer and text conversions that tolerate loose
 * server typing, strict typed-field readers that flag a wrong type, and an ordered object writer.
 * integerField and textField build on isPresent and jsonInteger, and jsonText also calls
 * jsonInteger so that whole numbers print without a fraction.
 */
#include "models/json_fields.h"

#include "models/ordered_json.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace tavro {

bool isPresent(const QJsonValue &value)
{
    return !value.isNull() && !value.isUndefined();
}

std::optional<qint64> jsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // The CBOR conversion reports an integer type for a whole value in the qint64 range; anything
    // else is checked as a double below.
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    if (cbor.isInteger())
        return cbor.toInteger();
    const double number = value.toDouble();
    // 2^63 itself is out of range, hence the strict bound.
    if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0
        && number < 9223372036854775808.0)
        return static_cast<qint64>(number);
    return std::nullopt;
}

std::optional<QString> jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        if (const auto whole = jsonInteger(value))
            return QString::number(*whole);
        // Non-whole numbers use the shortest text that reads back to the same double, so 0.1
        // prints "0.1" rather than a long expansion.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

std::optional<qint64> parseDecimalInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only ASCII digits after an optional sign; checking the shape first keeps the rule independent
    // of whatever else toLongLong tolerates.
    qsizetype start = (trimmed.front() == u'+' || trimmed.front() == u'-') ? 1 : 0;
    // A lone sign such as "+" or "-" leaves no digits to read, so it gives nothing.
    if (start == trimmed.size())
        return std::nullopt;
    for (qsizetype i = start; i < trimmed.size(); ++i) {
        // Any character other than an ASCII digit rejects the text, so "12 34" and "1e3" both give
        // nothing.
        if (trimmed.at(i) < u'0' || trimmed.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // out of the 64-bit range
    return number;
}

TypedField<qint64> integerField(const QJsonObject &json, QStringView key)
{
    const QJsonValue value = json.value(key);
    // Missing or null gives an empty value with invalid false; a present value of another type,
    // such as 42.5 or the string "42", sets invalid.
    if (!isPresent(value))
        return {};
    if (const auto number = jsonInteger(value))
        return { number, false };
    return { std::nullopt, true };
}

TypedField<QString> textField(const QJsonObject &json, QStringView key)
{
    const QJsonValue value = json.value(key);
    if (!isPresent(value))
        return {};
    if (value.isString())
        return { value.toString(), false };
    return { std::nullopt, true };
}

QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &fields)
{
    OrderedJsonObject out;
    for (const auto &[key, value] : fields)
        out.add(key, value);
    return out.toJson();
}

} // namespace tavro
