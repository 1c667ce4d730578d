#include "models/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tavro {

namespace {

QByteArray quoted(const QString &text)
{
    // A one-element array is the cheapest way to get Qt's exact string escaping.
    const QByteArray wrapped = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

// Qt's own reader drops a U+FEFF that opens a string when it comes as raw UTF-8, so it is written
// escaped. Outside strings the written form is plain ASCII: every one is inside a string.
static QByteArray escapeByteOrderMarks(QByteArray json)
{
    return json.replace("\xEF\xBB\xBF", "\\ufeff");
}

QByteArray compactJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return escapeByteOrderMarks(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return escapeByteOrderMarks(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default: {
        const QByteArray wrapped
            = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
        return escapeByteOrderMarks(wrapped.mid(1, wrapped.size() - 2));
    }
    }
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const QJsonValue &value)
{
    _fields.append({ key, compactJson(value) });
    return *this;
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const OrderedJsonObject &nested)
{
    _fields.append({ key, nested.toJson() });
    return *this;
}

OrderedJsonObject &OrderedJsonObject::addIfPresent(const QString &key, const QJsonValue &value)
{
    if (!value.isUndefined())
        add(key, value);
    return *this;
}

QByteArray OrderedJsonObject::toJson() const
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < _fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += escapeByteOrderMarks(quoted(_fields[i].first));
        out += ':';
        out += _fields[i].second;
    }
    out += '}';
    return out;
}

} // namespace tavro
