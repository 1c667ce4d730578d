#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace tavro {

// QJsonObject sorts its keys, but request bodies and the session file have a fixed key order that
// peers and stored files rely on. This writer keeps keys in insertion order and writes compact
// UTF-8.
class OrderedJsonObject {
public:
    OrderedJsonObject &add(const QString &key, const QJsonValue &value);
    OrderedJsonObject &add(const QString &key, const OrderedJsonObject &nested);
    // Adds a value only when it is present; absent keys are left out of the body entirely.
    OrderedJsonObject &addIfPresent(const QString &key, const QJsonValue &value);

    bool isEmpty() const { return _fields.isEmpty(); }
    QByteArray toJson() const;

private:
    QList<QPair<QString, QByteArray>> _fields; // key, already-serialised compact value
};

// Compact serialisation of any JSON value (objects keep QJsonObject's own order).
QByteArray compactJson(const QJsonValue &value);

} // namespace tavro
