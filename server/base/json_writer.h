#pragma once

#include <QByteArray>
#include <QString>

namespace tavro::server {

// Writes compact JSON straight into bytes, in the order the calls come. Used where an answer is
// built many times a second (the call status poll, a page of leads); everywhere else QJsonObject
// is clearer.
class JsonWriter {
public:
    JsonWriter &beginObject(const char *key = nullptr);
    JsonWriter &endObject();
    JsonWriter &beginArray(const char *key = nullptr);
    JsonWriter &endArray();
    JsonWriter &text(const char *key, const QString &value);
    // Text already in UTF-8 (as SQLite hands it out).
    JsonWriter &utf8(const char *key, QByteArrayView value);
    JsonWriter &number(const char *key, qint64 value);
    JsonWriter &flag(const char *key, bool value);
    JsonWriter &null(const char *key);

    const QByteArray &bytes() const { return _out; }

private:
    void key(const char *name);
    void string(QByteArrayView utf8);

    QByteArray _out;
    bool _needComma = false;
};

} // namespace tavro::server
