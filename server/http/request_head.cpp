#include "http/request_head.h"

namespace tavro::server {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isSpace(text.back()))
        text.chop(1);
    return text;
}

bool nameIs(QByteArrayView name, QByteArrayView expected)
{
    return name.size() == expected.size()
        && qstrnicmp(name.data(), expected.data(), size_t(name.size())) == 0;
}

// A plain decimal of at most 18 digits (nothing else: no sign, no list, no spaces inside).
qint64 parseLength(QByteArrayView value)
{
    if (value.isEmpty() || value.size() > 18)
        return -1;
    qint64 length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

void readRequestLine(QByteArrayView line, RequestHead *head)
{
    const qsizetype methodEnd = line.indexOf(' ');
    if (methodEnd <= 0)
        return;
    head->method = line.first(methodEnd).toByteArray();
    QByteArrayView target = line.sliced(methodEnd + 1);
    const qsizetype targetEnd = target.indexOf(' ');
    if (targetEnd >= 0)
        target.truncate(targetEnd);
    const qsizetype query = target.indexOf('?');
    if (query >= 0)
        target.truncate(query);
    head->path = target.toByteArray();
}

} // namespace

bool parseRequestHead(QByteArrayView bytes, RequestHead *head)
{
    *head = RequestHead();
    // Empty lines before a request line are allowed (and skipped by the HTTP parser too).
    qsizetype at = 0;
    while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    // Lines end in LF with an optional CR before it: the HTTP parser accepts a bare LF, so the
    // guard must see the same header block, or a request could slip past it.
    bool firstLine = true;
    int lengths = 0;
    int codings = 0;
    bool chunked = false;
    bool invalidLength = false;
    for (;;) {
        const qsizetype lineEnd = bytes.indexOf('\n', at);
        if (lineEnd < 0)
            return false;
        QByteArrayView line = bytes.sliced(at, lineEnd - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = lineEnd + 1;
        if (line.isEmpty())
            break;
        if (firstLine) {
            readRequestLine(line, head);
            firstLine = false;
            continue;
        }
        if (isSpace(line.front())) // a folded continuation of the line before
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        if (nameIs(name, "content-length")) {
            ++lengths;
            head->contentLength = parseLength(value);
            invalidLength = invalidLength || head->contentLength < 0;
        } else if (nameIs(name, "transfer-encoding")) {
            ++codings;
            chunked = value.size() >= 7
                && qstrnicmp(value.data() + value.size() - 7, "chunked", 7) == 0;
        } else if (nameIs(name, "authorization")) {
            head->authorization = value.toByteArray();
        }
    }
    head->size = at;
    if (lengths > 1 || codings > 1 || (lengths > 0 && codings > 0))
        head->framing = RequestHead::Framing::Ambiguous;
    else if (invalidLength || (codings == 1 && !chunked))
        head->framing = RequestHead::Framing::Invalid;
    else if (codings == 1)
        head->framing = RequestHead::Framing::Chunked;
    else if (lengths == 1)
        head->framing = RequestHead::Framing::Length;
    if (head->framing != RequestHead::Framing::Length)
        head->contentLength = 0;
    return true;
}

QByteArray loggablePath(QByteArrayView path)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = uchar(c);
        if (byte > 0x20 && byte < 0x7f) {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xf]);
        }
    }
    return out;
}

} // namespace tavro::server
