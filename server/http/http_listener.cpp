/*
 * Accepts plain or TLS connections for the HTTP server and refuses any address already holding its
 * maximum. Each accepted socket gets a RequestGuard before it is queued with addPendingConnection.
 * All guards share one ConnectionBook through a shared pointer, which holds the limits, the
 * large-body policy, the refusal log and the set of live guards. A timer walks that set so each
 * guard can check its time limits. loadTlsConfiguration builds the TLS settings from PEM files.
 */
#include "http/http_listener.h"

#include "base/envelope.h"
#include "http/connection_book.h"
#include "http/request_guard.h"

#include <QFile>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

namespace tavro::server {

HttpListener::HttpListener(const ConnectionLimits &limits, QObject *parent)
    : QTcpServer(parent), _book(std::make_shared<ConnectionBook>(limits))
{
    // Often enough that no connection outlives its limit by more than an eighth of the shortest
    // one, and never more than once a second: one pass over the open connections each time.
    const int shortest = qMin(limits.requestMs, limits.idleMs);
    // With the default limits, the shortest is 30000 ms, and 30000/8 = 3750 is capped to 1000 ms.
    // A shortest limit of 100 ms gives 12, which is raised to 20.
    _sweep.setInterval(qBound(20, shortest / 8, 1000));
    connect(&_sweep, &QTimer::timeout, this, &HttpListener::sweep);
    _sweep.start();
}

HttpListener::~HttpListener() = default;

void HttpListener::useTls(const QSslConfiguration &configuration)
{
    _tls = configuration;
}

void HttpListener::setLargeBodyPolicy(LargeBodyPolicy policy)
{
    _book->largeBodies = std::move(policy);
}

void HttpListener::setRefusalLog(RefusalLog log)
{
    _book->refusalLog = std::move(log);
}

void HttpListener::sweep()
{
    const qint64 now = _book->nowMs();
    // checkTime may abort a connection, which can delete its guard at once: walk a copy.
    const QList<RequestGuard *> guards = _book->guards.values();
    for (RequestGuard *guard : guards) {
        // An earlier guard's abort in this same pass may already have removed this one; the check
        // skips it instead of touching a deleted object.
        if (_book->guards.contains(guard))
            guard->checkTime(now);
    }
}

void HttpListener::incomingConnection(qintptr handle)
{
    QTcpSocket *socket = nullptr;
    // A descriptor that cannot be adopted is dropped at once, and nothing is counted for it.
    if (_tls) {
        auto *sslSocket = new QSslSocket(this);
        if (!sslSocket->setSocketDescriptor(handle)) {
            delete sslSocket;
            return;
        }
        socket = sslSocket;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
    }
    const QHostAddress address = socket->peerAddress();
    // The address is counted before any guard exists; a refused connection never gets a guard.
    if (!_book->openFrom(address)) {
        turnAway(socket);
        return;
    }
    // Encryption starts only after the address passed the count, so refused TLS clients cost no
    // handshake.
    if (auto *sslSocket = qobject_cast<QSslSocket *>(socket)) {
        sslSocket->setSslConfiguration(*_tls);
        // A failed handshake just ends the connection; the HTTP layer never sees plaintext.
        connect(sslSocket, &QSslSocket::sslErrors, sslSocket, [sslSocket] { sslSocket->abort(); });
        sslSocket->startServerEncryption();
    }
    new RequestGuard(socket, address, _book);
    addPendingConnection(socket);
}

void HttpListener::turnAway(QTcpSocket *socket)
{
    // Frees the socket once its close completes, on either path below.
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    if (_tls) {
        // No handshake is spent on it: the connection just ends.
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The plain-text path answers with a hand-built 503 carrying the usual error envelope,
    // Retry-After: 1 and a Content-Length that matches the body.
    const QByteArray body
        = envelopeBytes(QJsonObject { { QStringLiteral("status"), QStringLiteral("error") },
            { QStringLiteral("message"),
                QStringLiteral("Too many connections from this address. Please try again "
                               "shortly.") } });
    socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                  "Connection: close\r\nRetry-After: 1\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
    // A client that never reads its answer must not keep the socket either.
    QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
}

std::optional<QSslConfiguration> loadTlsConfiguration(
    const QString &certPath, const QString &keyPath, QString *error)
{
    // Every certificate in the PEM file is kept, so a file holding the server certificate and its
    // intermediates serves the whole chain.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certPath, QSsl::Pem);
    if (chain.isEmpty()) {
        *error = QStringLiteral("cannot read a PEM certificate from %1").arg(certPath);
        return std::nullopt;
    }
    QFile keyFile(keyPath);
    // On each failure path, error must point at a writable string.
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key file %1").arg(keyPath);
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    // The key type is not known in advance, so each algorithm is tried in turn and the first that
    // parses wins.
    for (const QSsl::KeyAlgorithm algorithm : { QSsl::Rsa, QSsl::Ec, QSsl::Dsa }) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        *error = QStringLiteral("cannot read a PEM private key from %1").arg(keyPath);
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients are not asked for certificates; only the server side of the handshake is
    // authenticated.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::SecureProtocols);
    return configuration;
}

} // namespace tavro::server
