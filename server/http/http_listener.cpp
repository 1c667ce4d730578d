#include "http/http_listener.h"

#include "base/envelope.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace tavro::server {

namespace {

// Watches one connection. It is connected to readyRead before the HTTP server is, so it sees each
// chunk before the server's parser swallows it. Work per request is kept to a few comparisons:
// this runs on every poll of every desktop.
class RequestGuard : public QObject {
public:
    RequestGuard(QTcpSocket *socket, qint64 maxBytes, int idleMs)
        : QObject(socket), _socket(socket), _maxBytes(maxBytes), _idleMs(idleMs)
    {
        _activity.start();
        // A coarse check instead of restarting a timer on every read and write.
        _idle.setInterval(qMax(50, idleMs / 4));
        connect(&_idle, &QTimer::timeout, this, [this] {
            if (_activity.hasExpired(_idleMs))
                _socket->abort();
        });
        connect(socket, &QIODevice::readyRead, this, &RequestGuard::onReadyRead);
        // A response going out means the request before it was complete.
        connect(socket, &QIODevice::bytesWritten, this, [this] {
            _pending = 0;
            if (!_rejected)
                _activity.start();
        });
        _idle.start();
    }

private:
    void onReadyRead()
    {
        if (_rejected) {
            _socket->readAll();
            return;
        }
        _activity.start();
        const qint64 available = _socket->bytesAvailable();
        if (_pending == 0 || _awaitingHead) {
            const Framing framing = readFraming();
            if (framing.headComplete) {
                _awaitingHead = false;
                if (framing.ambiguous) {
                    reject(QByteArrayLiteral("400 Bad Request"),
                        QStringLiteral("The request has conflicting length headers."));
                    return;
                }
                if (framing.length > _maxBytes) {
                    reject(QByteArrayLiteral("413 Payload Too Large"),
                        QStringLiteral("The request is too large."));
                    return;
                }
            } else if (_pending == 0) {
                _awaitingHead = true;
            }
        }
        _pending += available;
        if (_pending > _maxBytes)
            reject(QByteArrayLiteral("413 Payload Too Large"),
                QStringLiteral("The request is too large."));
    }

    struct Framing {
        bool headComplete = false;
        bool ambiguous = false; // several Content-Length or Transfer-Encoding, or both kinds
        qint64 length = -1;
    };

    // The framing headers of a request whose header block has arrived. Two lengths, or a length
    // and a transfer coding, let a proxy in front and this server split the stream differently
    // (request smuggling), so such a request is refused rather than guessed at.
    Framing readFraming() const
    {
        Framing framing;
        const QByteArray head = _socket->peek(qMin<qint64>(_socket->bytesAvailable(), 16 * 1024));
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0)
            return framing;
        framing.headComplete = true;
        static const QByteArray lengthName("\r\ncontent-length:");
        static const QByteArray codingName("\r\ntransfer-encoding:");
        int lengths = 0;
        int codings = 0;
        for (qsizetype at = head.indexOf("\r\n"); at >= 0 && at < end;
             at = head.indexOf("\r\n", at + 2)) {
            if (at + codingName.size() <= end
                && qstrnicmp(head.constData() + at, codingName.constData(), codingName.size())
                    == 0) {
                ++codings;
                continue;
            }
            if (at + lengthName.size() > end
                || qstrnicmp(head.constData() + at, lengthName.constData(), lengthName.size()) != 0)
                continue;
            ++lengths;
            qsizetype digit = at + lengthName.size();
            while (digit < end && (head.at(digit) == ' ' || head.at(digit) == '\t'))
                ++digit;
            qint64 value = 0;
            int digits = 0;
            for (; digit < end && head.at(digit) >= '0' && head.at(digit) <= '9' && digits < 18;
                 ++digit, ++digits)
                value = value * 10 + (head.at(digit) - '0');
            framing.length = digits > 0 ? value : -1;
        }
        framing.ambiguous = lengths > 1 || codings > 1 || (lengths > 0 && codings > 0);
        return framing;
    }

    void reject(const QByteArray &status, const QString &message)
    {
        _rejected = true;
        _socket->readAll();
        const QByteArray body
            = envelopeBytes(QJsonObject { { QStringLiteral("status"), QStringLiteral("error") },
                { QStringLiteral("message"), message } });
        _socket->write("HTTP/1.1 " + status
            + "\r\nContent-Type: application/json\r\n"
              "Connection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closing while the client is still sending would reset the connection and lose the
        // answer; so stop writing, keep discarding what arrives, and close after a grace period.
        connect(_socket, &QIODevice::bytesWritten, this, [this] {
            if (_socket->bytesToWrite() > 0 || _halfClosed)
                return;
            _halfClosed = true;
#ifdef Q_OS_UNIX
            if (!qobject_cast<QSslSocket *>(_socket))
                ::shutdown(int(_socket->socketDescriptor()), SHUT_WR);
            else
#endif
                _socket->disconnectFromHost();
        });
        _idleMs = 5000;
        _idle.setInterval(1000);
        _activity.start();
    }

    QTcpSocket *_socket;
    qint64 _maxBytes;
    int _idleMs;
    qint64 _pending = 0;
    bool _rejected = false;
    bool _awaitingHead = false;
    bool _halfClosed = false;
    QElapsedTimer _activity;
    QTimer _idle;
};

} // namespace

HttpListener::HttpListener(qint64 maxRequestBytes, QObject *parent)
    : QTcpServer(parent), _maxRequestBytes(maxRequestBytes)
{ }

void HttpListener::useTls(const QSslConfiguration &configuration)
{
    _tls = configuration;
}

void HttpListener::incomingConnection(qintptr handle)
{
    QTcpSocket *socket = nullptr;
    if (_tls) {
        auto *sslSocket = new QSslSocket(this);
        if (!sslSocket->setSocketDescriptor(handle)) {
            delete sslSocket;
            return;
        }
        sslSocket->setSslConfiguration(*_tls);
        // A failed handshake just ends the connection; the HTTP layer never sees plaintext.
        connect(sslSocket, &QSslSocket::sslErrors, sslSocket, [sslSocket] { sslSocket->abort(); });
        sslSocket->startServerEncryption();
        socket = sslSocket;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(handle)) {
            delete socket;
            return;
        }
    }
    new RequestGuard(socket, _maxRequestBytes, _idleTimeoutMs);
    addPendingConnection(socket);
}

std::optional<QSslConfiguration> loadTlsConfiguration(
    const QString &certPath, const QString &keyPath, QString *error)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certPath, QSsl::Pem);
    if (chain.isEmpty()) {
        *error = QStringLiteral("cannot read a PEM certificate from %1").arg(certPath);
        return std::nullopt;
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the key file %1").arg(keyPath);
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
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
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::SecureProtocols);
    return configuration;
}

} // namespace tavro::server
