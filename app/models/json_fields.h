#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <optional>

namespace tavro {

// Reading rules shared by the record decoders. Server records are loosely typed: some fields take
// any value in its text form, others must have one JSON type when they are present at all.

// The text form of a value: text as is, whole numbers in decimal, other numbers in their shortest
// exact form, booleans as "true"/"false", arrays and objects as compact JSON. Null and a missing
// value have no text form.
std::optional<QString> jsonText(const QJsonValue &value);

// A JSON number with a whole value that fits in 64 bits. JSON has one number type, so 42 and 42.0
// are the same integer.
std::optional<qint64> jsonInteger(const QJsonValue &value);

// Decimal text, optionally signed and surrounded by white space; nothing else parses.
std::optional<qint64> parseDecimalInteger(const QString &text);

// A field that must have one JSON type when present. Missing or null leaves `value` empty; any
// other type sets `invalid`, which makes the whole record fail to decode.
template<typename T> struct TypedField {
    std::optional<T> value;
    bool invalid = false;
};

TypedField<qint64> integerField(const QJsonObject &json, QStringView key);
TypedField<QString> textField(const QJsonObject &json, QStringView key);

// A value that is neither missing nor null.
bool isPresent(const QJsonValue &value);

// Compact UTF-8 JSON object with the keys in the given order (QJsonObject would sort them).
QByteArray orderedJsonObject(const QList<QPair<QString, QJsonValue>> &fields);

} // namespace tavro
