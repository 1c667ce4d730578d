#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <functional>
#include <memory>

class QIODevice;
class QTemporaryFile;

namespace tavro::server {
// A request's header fields as the parser read them (see head_rules.h).
struct RequestFields;
// The first field of this name (any case), or nothing.
QByteArray fieldValue(const RequestFields &fields, QByteArrayView name);
} // namespace tavro::server

namespace tavro::server {

enum class HttpMethod { Get, Post, Put, Patch, Delete, Head, Options, Other };

HttpMethod httpMethodOf(QByteArrayView text);
QString methodName(HttpMethod method); // "GET", "POST", ...

enum class HttpStatus {
    Continue = 100,
    SwitchingProtocols = 101,
    Ok = 200,
    Created = 201,
    NoContent = 204,
    BadRequest = 400,
    Unauthorized = 401,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    RequestTimeout = 408,
    PayloadTooLarge = 413,
    UnsupportedMediaType = 415,
    UnprocessableEntity = 422,
    TooManyRequests = 429,
    RequestHeaderFieldsTooLarge = 431,
    InternalServerError = 500,
    ServiceUnavailable = 503,
};

// A request body: in memory, or, for uploads, in a temporary file that goes when the request goes.
class RequestBody {
public:
    RequestBody();
    ~RequestBody();
    RequestBody(const RequestBody &) = delete;
    RequestBody &operator=(const RequestBody &) = delete;

    qint64 size() const { return _size; }
    // The whole body when it is kept in memory; empty when it went to a file.
    const QByteArray &bytes() const { return _memory; }
    bool inFile() const { return _file != nullptr; }
    // A fresh reader over the body (memory or file), positioned at its start; null on failure.
    std::unique_ptr<QIODevice> open() const;

    // For the connection that receives the body.
    void keepInFile(const QString &folder) { _fileFolder = folder; }
    bool append(const char *data, qint64 size);
    bool finish();

private:
    QByteArray _memory;
    QString _fileFolder; // empty: in memory
    std::unique_ptr<QTemporaryFile> _file;
    qint64 _size = 0;
};

// What the connection read of one request.
struct HttpRequestParts {
    HttpMethod method = HttpMethod::Other;
    QByteArray methodText;
    QByteArray target;
    std::shared_ptr<const RequestFields> fields;
    std::shared_ptr<RequestBody> body; // none for a request without a body
    QHostAddress remote;
};

// One HTTP request as the routes see it. Safe to read from any thread.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    explicit HttpRequest(HttpRequestParts parts);

    HttpMethod method() const { return _parts.method; }
    const QByteArray &methodText() const { return _parts.methodText; }
    // The request target as sent, and its path (up to '?', still percent-encoded).
    const QByteArray &target() const { return _parts.target; }
    const QByteArray &path() const { return _path; }
    QUrl url() const;
    QUrlQuery query() const;
    // The first header of this name (any case); empty when there is none.
    QByteArray value(QByteArrayView name) const;
    // The body in memory (empty when it went to a file; see bodyData()).
    const QByteArray &body() const;
    const RequestBody *bodyData() const { return _parts.body.get(); }
    QHostAddress remoteAddress() const { return _parts.remote; }
    // True once the client has closed its side of the connection while this request waited for
    // its answer (it may still read the answer, but most likely it has gone).
    bool clientGone() const { return _clientGone.load(); }
    // The same, for work that outlives the request object's callers (it keeps the request).
    std::shared_ptr<const std::atomic<bool>> goneFlag() const
    {
        return std::shared_ptr<const std::atomic<bool>>(shared_from_this(), &_clientGone);
    }
    void markClientGone() { _clientGone.store(true); }

private:
    HttpRequestParts _parts;
    QByteArray _path;
    std::atomic<bool> _clientGone { false };
};

// One answer: status, content type and body bytes, or a file streamed from disk.
class HttpResponse {
public:
    HttpResponse() = default;
    HttpResponse(QByteArray contentType, QByteArray body, HttpStatus status = HttpStatus::Ok);
    // The file's bytes, read while they are sent (nothing when it cannot be opened then: the
    // connection is closed instead).
    static HttpResponse fromFile(QByteArray contentType, QString path);

    HttpStatus statusCode() const { return _status; }
    const QByteArray &data() const { return _body; }
    const QString &filePath() const { return _filePath; }
    const QByteArray &contentType() const { return _contentType; }
    void setHeader(const QByteArray &name, const QByteArray &value);
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return _headers; }

private:
    HttpStatus _status = HttpStatus::Ok;
    QByteArray _contentType;
    QByteArray _body;
    QString _filePath;
    QList<QPair<QByteArray, QByteArray>> _headers;
};

// Answers a request; call it once, from any thread. Harmless when the client has gone meanwhile.
using Reply = std::function<void(HttpResponse &&)>;

// "413 Payload Too Large" and the like, for the status line.
QByteArray reasonPhrase(HttpStatus status);

} // namespace tavro::server
