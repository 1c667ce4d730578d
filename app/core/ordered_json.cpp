/*
 * Builds JSON objects whose keys stay in the order they were added, unlike QJsonObject, which
 * sorts them. Each value is turned into compact text when it is added, and toJson() joins the
 * pairs. A key added twice appears twice.
 */
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavro {

namespace {

// Qt serialises ["text"], and the outer brackets are cut off, leaving the quoted, escaped string.
QByteArray quoted(const QString &text)
{
    // A one-element array is the cheapest way to get Qt's exact string escaping.
    const QByteArray wrapped = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

// A scalar cannot be a document on its own, so it is wrapped the same way: 5 becomes [5] and then
// 5.
QByteArray compactJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    case QJsonValue::Array:
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    default: {
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return wrapped.mid(1, wrapped.size() - 2);
    }
    }
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const QJsonValue &value)
{
    _fields.append({key, compactJson(value)});
    return *this;
}

// The nested object is serialised now; changes made to it later do not reach this object.
OrderedJsonObject &OrderedJsonObject::add(const QString &key, const OrderedJsonObject &nested)
{
    _fields.append({key, nested.toJson()});
    return *this;
}

// Only an undefined value is skipped; a null value is written as null.
OrderedJsonObject &OrderedJsonObject::addIfPresent(const QString &key, const QJsonValue &value)
{
    if (!value.isUndefined())
        add(key, value);
    return *this;
}

// With no fields, the result is "{}".
QByteArray OrderedJsonObject::toJson() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < _fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += quoted(_fields[i].first);
        out += ':';
        out += _fields[i].second;
    }
    out += '}';
    return out;
}

} // namespace tavro
