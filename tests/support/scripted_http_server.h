#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <deque>

class QTcpServer;
class QTcpSocket;

namespace tavro::test {

struct MultipartPart {
    QByteArray name;
    QByteArray fileName; // empty for a plain field
    QByteArray contentType;
    QByteArray data;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // exact bytes

    QByteArray path() const;
    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;
    // Parts of a multipart/form-data body, in order; empty for any other body.
    QList<MultipartPart> multipartParts() const;
};

// One scripted answer. Kinds beyond a plain answer misbehave on purpose: hang (read the request and
// never answer), drip (headers, then one body byte per interval), cut (close the connection
// without answering) and oversized (a huge body streamed as fast as the client takes it).
struct ScriptedResponse {
    enum class Kind { Answer, Hang, Drip, Cut, Oversized };
    Kind kind = Kind::Answer;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    int dripIntervalMs = 0;
    QByteArray dripBody; // drip: the body sent byte by byte; empty drips spaces for good
    qint64 oversizedBytes = 0;
    bool declareLength = true; // oversized: send Content-Length, else close-delimited

    static ScriptedResponse json(int status, const QByteArray &body);
    static ScriptedResponse raw(int status, const QByteArray &contentType, const QByteArray &body);
    static ScriptedResponse hang();
    static ScriptedResponse drip(int intervalMs, const QByteArray &body = {});
    static ScriptedResponse cut();
    static ScriptedResponse oversized(qint64 bytes, bool declareLength = true);
    ScriptedResponse &withDelay(int ms);
    ScriptedResponse &withHeader(const QByteArray &name, const QByteArray &value);
};

// An HTTP/1.1 server inside the test process on a random loopback port. It records every request
// byte for byte and answers from a script: per-route answers first, then a queue, then a default.
class ScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();
    // Serves https with this certificate and key (PEM files) instead of plain http.
    bool listenTls(const QString &certificatePem, const QString &keyPem);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>" or https

    void enqueue(const ScriptedResponse &response);
    // Answers every request for this method and path (query ignored) until cleared.
    void route(const QByteArray &method, const QByteArray &path, const ScriptedResponse &response);
    void setDefault(const ScriptedResponse &response);
    // Answers this method and path (query ignored) with `response`, outside the script: never
    // recorded, never taking a queued answer. For background checks a screen makes on its own
    // (the sign-in screen's server ping), so counts stay those of the agent's actions. Kept by
    // reset().
    void answerUnrecorded(
        const QByteArray &method, const QByteArray &path, const ScriptedResponse &response);
    void reset(); // forgets script and recordings, drops open connections

    QList<RecordedRequest> requests() const { return _requests; }
    RecordedRequest lastRequest() const;
    int requestCount() const { return int(_requests.size()); }
    int connectionCount() const { return _connections; }
    bool waitForRequests(int count, int timeoutMs = 5000);
    // Runs the event loop until no answer held back by withDelay is pending and no request has come
    // for `quietMs`: requests a client still had on their way have then arrived and been answered.
    bool waitUntilQuiet(int quietMs = 300, int timeoutMs = 15000);

signals:
    void requestRecorded();

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool parseOne(Connection &connection);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    void write(QTcpSocket *socket, const ScriptedResponse &response);
    ScriptedResponse next(const RecordedRequest &request);

    QTcpServer *_server;
    bool _tls = false;
    QHash<QTcpSocket *, Connection *> _open;
    std::deque<ScriptedResponse> _queue;
    QList<QPair<QByteArray, ScriptedResponse>> _routes;
    QHash<QByteArray, ScriptedResponse> _unrecorded;
    ScriptedResponse _default = ScriptedResponse::json(200, R"({"status":"success","data":{}})");
    QList<RecordedRequest> _requests;
    int _connections = 0;
    int _delayedAnswers = 0;
};

} // namespace tavro::test
