/*
 * Writes JSON by appending to one byte buffer. Each value method first calls key, which adds the
 * comma owed to the previous sibling and, when a name is given, the quoted key. begin clears
 * _needComma so a container's first member gets no comma; end sets it so the closed container
 * counts as a written value. Callers pass a key inside objects and nullptr inside arrays, and must
 * balance begin and end themselves, because nothing checks nesting.
 */
#include "base/json_writer.h"

namespace tavro::server {

void JsonWriter::key(const char *name)
{
    if (_needComma)
        _out.append(',');
    _needComma = true;
    // A null name writes only the separator, which is how array elements are written.
    if (!name)
        return;
    _out.append('"');
    _out.append(name); // keys are our own ASCII literals
    _out.append("\":");
}

void JsonWriter::string(QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    _out.append('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            _out.append('\\');
            _out.append(c);
        } else if (byte < 0x20) {
            switch (c) {
            case '\n':
                _out.append("\\n");
                break;
            case '\r':
                _out.append("\\r");
                break;
            case '\t':
                _out.append("\\t");
                break;
            default:
                _out.append("\\u00");
                _out.append(hex[byte >> 4]);
                _out.append(hex[byte & 0xF]);
            }
        } else {
            _out.append(c);
        }
    }
    _out.append('"');
}

JsonWriter &JsonWriter::beginObject(const char *name)
{
    // At the very start with no name, nothing precedes the brace, so a top-level container gets
    // neither a comma nor a key.
    if (name || !_out.isEmpty())
        key(name);
    _out.append('{');
    _needComma = false;
    return *this;
}

JsonWriter &JsonWriter::endObject()
{
    _out.append('}');
    _needComma = true;
    return *this;
}

JsonWriter &JsonWriter::beginArray(const char *name)
{
    if (name || !_out.isEmpty())
        key(name);
    _out.append('[');
    _needComma = false;
    return *this;
}

JsonWriter &JsonWriter::endArray()
{
    _out.append(']');
    _needComma = true;
    return *this;
}

JsonWriter &JsonWriter::text(const char *name, const QString &value)
{
    key(name);
    string(value.toUtf8());
    return *this;
}

JsonWriter &JsonWriter::utf8(const char *name, QByteArrayView value)
{
    key(name);
    string(value);
    return *this;
}

JsonWriter &JsonWriter::number(const char *name, qint64 value)
{
    key(name);
    _out.append(QByteArray::number(value));
    return *this;
}

JsonWriter &JsonWriter::flag(const char *name, bool value)
{
    key(name);
    _out.append(value ? "true" : "false");
    return *this;
}

JsonWriter &JsonWriter::null(const char *name)
{
    key(name);
    _out.append("null");
    return *this;
}

} // namespace tavro::server
