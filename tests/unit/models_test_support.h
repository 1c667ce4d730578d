#pragma once

#include <QJsonDocument>
#include <QJsonObject>

// Record fixtures are written as JSON text, as the server sends them; a fixture that is not an
// object is a mistake in the test itself.
inline QJsonObject parseObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("bad test fixture: %s", json.constData());
    return document.object();
}
