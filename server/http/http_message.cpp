/*
 * Converts HTTP method text to HttpMethod and back, gives status reason phrases, and implements
 * the request body store, the request view and the response builder. A RequestBody is filled by
 * append() and closed by finish(). It stays in memory unless keepInFile() set a folder; then it
 * goes to a temporary file created on the first append. open() later gives a fresh reader over
 * whichever store was used. HttpRequest splits its path from the target once, at construction, and
 * parses the URL and query on each call. HttpResponse holds either body bytes or a file path, and
 * setHeader() keeps one header per name, whatever its case.
 */
#include "http/http_message.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryFile>

namespace tavro::server {

HttpMethod httpMethodOf(QByteArrayView text)
{
    static const std::pair<QByteArrayView, HttpMethod> known[] = {
        { "GET", HttpMethod::Get },
        { "POST", HttpMethod::Post },
        { "PUT", HttpMethod::Put },
        { "PATCH", HttpMethod::Patch },
        { "DELETE", HttpMethod::Delete },
        { "HEAD", HttpMethod::Head },
        { "OPTIONS", HttpMethod::Options },
    };
    for (const auto &[name, method] : known) {
        if (text == name) // methods are case-sensitive
            return method;
    }
    // Anything not in the table, such as "get" or "TRACE", maps to Other.
    return HttpMethod::Other;
}

QString methodName(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get:
        return QStringLiteral("GET");
    case HttpMethod::Post:
        return QStringLiteral("POST");
    case HttpMethod::Put:
        return QStringLiteral("PUT");
    case HttpMethod::Patch:
        return QStringLiteral("PATCH");
    case HttpMethod::Delete:
        return QStringLiteral("DELETE");
    case HttpMethod::Head:
        return QStringLiteral("HEAD");
    case HttpMethod::Options:
        return QStringLiteral("OPTIONS");
    case HttpMethod::Other:
        break;
    }
    // Other, and any value outside the enum, falls through to "OTHER".
    return QStringLiteral("OTHER");
}

QByteArray reasonPhrase(HttpStatus status)
{
    switch (status) {
    case HttpStatus::Continue:
        return QByteArrayLiteral("Continue");
    case HttpStatus::SwitchingProtocols:
        return QByteArrayLiteral("Switching Protocols");
    case HttpStatus::Ok:
        return QByteArrayLiteral("OK");
    case HttpStatus::Created:
        return QByteArrayLiteral("Created");
    case HttpStatus::NoContent:
        return QByteArrayLiteral("No Content");
    case HttpStatus::BadRequest:
        return QByteArrayLiteral("Bad Request");
    case HttpStatus::Unauthorized:
        return QByteArrayLiteral("Unauthorized");
    case HttpStatus::Forbidden:
        return QByteArrayLiteral("Forbidden");
    case HttpStatus::NotFound:
        return QByteArrayLiteral("Not Found");
    case HttpStatus::MethodNotAllowed:
        return QByteArrayLiteral("Method Not Allowed");
    case HttpStatus::RequestTimeout:
        return QByteArrayLiteral("Request Timeout");
    case HttpStatus::PayloadTooLarge:
        return QByteArrayLiteral("Payload Too Large");
    case HttpStatus::UnsupportedMediaType:
        return QByteArrayLiteral("Unsupported Media Type");
    case HttpStatus::UnprocessableEntity:
        return QByteArrayLiteral("Unprocessable Entity");
    case HttpStatus::TooManyRequests:
        return QByteArrayLiteral("Too Many Requests");
    case HttpStatus::RequestHeaderFieldsTooLarge:
        return QByteArrayLiteral("Request Header Fields Too Large");
    case HttpStatus::InternalServerError:
        return QByteArrayLiteral("Internal Server Error");
    case HttpStatus::ServiceUnavailable:
        return QByteArrayLiteral("Service Unavailable");
    }
    // A status cast from an unlisted number, such as HttpStatus(302), gives "Unknown".
    return QByteArrayLiteral("Unknown");
}

RequestBody::RequestBody() = default;
RequestBody::~RequestBody() = default;

bool RequestBody::append(const char *data, qint64 size)
{
    // The size grows before the store is chosen, so it counts bytes in either store.
    _size += size;
    if (_fileFolder.isEmpty()) {
        _memory.append(data, size);
        return true;
    }
    // The file is created lazily, so a body that never receives bytes makes none; QTemporaryFile
    // replaces the XXXXXX with a unique name inside the folder from keepInFile().
    if (!_file) {
        _file = std::make_unique<QTemporaryFile>(
            QDir(_fileFolder).filePath(QStringLiteral("upload-XXXXXX")));
        if (!_file->open())
            return false;
    }
    // A short write counts as failure.
    return _file->write(data, size) == size;
}

bool RequestBody::finish()
{
    // Only a file needs flushing, and a memory body always succeeds; flushing lets the separate
    // QFile opened by open() see every byte.
    return !_file || _file->flush();
}

std::unique_ptr<QIODevice> RequestBody::open() const
{
    // Each call builds its own QBuffer, so several readers keep independent positions.
    if (!_file) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(_memory);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    // The file is reopened by name rather than read through the QTemporaryFile, so each reader has
    // its own position; if it cannot be opened, the result is null.
    auto file = std::make_unique<QFile>(_file->fileName());
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

namespace {

QByteArray pathOf(const QByteArray &target)
{
    // "/a/b?x=1" gives "/a/b"; a target without '?' is returned whole.
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

} // namespace

// _path is declared after _parts, so it is initialized second and reads the target already moved
// into _parts.
HttpRequest::HttpRequest(HttpRequestParts parts)
    : _parts(std::move(parts)), _path(pathOf(_parts.target))
{ }

QUrl HttpRequest::url() const
{
    // The URL is parsed on every call, in tolerant mode.
    return QUrl::fromEncoded(_parts.target, QUrl::TolerantMode);
}

QUrlQuery HttpRequest::query() const
{
    const qsizetype at = _parts.target.indexOf('?');
    // Everything after the first '?' is the query: "/a?x=1&y=2" gives x and y, and a target
    // without '?' gives an empty query.
    return at < 0 ? QUrlQuery() : QUrlQuery(QString::fromUtf8(_parts.target.mid(at + 1)));
}

QByteArray HttpRequest::value(QByteArrayView name) const
{
    // With no fields, every lookup is empty.
    return _parts.fields ? fieldValue(*_parts.fields, name) : QByteArray();
}

const QByteArray &HttpRequest::body() const
{
    // The static gives a stable empty reference when there is no body, so callers may keep the
    // reference.
    static const QByteArray none;
    return _parts.body ? _parts.body->bytes() : none;
}

HttpResponse::HttpResponse(QByteArray contentType, QByteArray body, HttpStatus status)
    : _status(status), _contentType(std::move(contentType)), _body(std::move(body))
{ }

HttpResponse HttpResponse::fromFile(QByteArray contentType, QString path)
{
    // The status is Ok and the body is empty; the file itself is read only when the answer is
    // sent.
    HttpResponse response(std::move(contentType), {}, HttpStatus::Ok);
    response._filePath = std::move(path);
    return response;
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : _headers) {
        // "content-length" replaces an earlier "Content-Length" in place, keeping the first
        // spelling and the original position.
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    _headers.append({ name, value });
}

} // namespace tavro::server
