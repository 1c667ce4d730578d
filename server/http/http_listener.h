#pragma once

#include <QSslConfiguration>
#include <QTcpServer>
#include <optional>

namespace tavro::server {

// The TCP (or TLS) listener handed to the HTTP server. Qt HTTP Server keeps a whole request body in
// memory before routing it, so each connection gets a guard that answers 413 and closes as soon as
// a request announces or sends more than maxRequestBytes, and closes connections left idle.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpListener(qint64 maxRequestBytes, QObject *parent = nullptr);

    void useTls(const QSslConfiguration &configuration);
    bool usesTls() const { return _tls.has_value(); }
    void setIdleTimeoutMs(int ms) { _idleTimeoutMs = ms; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    qint64 _maxRequestBytes;
    int _idleTimeoutMs = 120000;
    std::optional<QSslConfiguration> _tls;
};

// Loads a PEM certificate (with its chain) and private key; nothing when either cannot be read.
std::optional<QSslConfiguration> loadTlsConfiguration(
    const QString &certPath, const QString &keyPath, QString *error);

} // namespace tavro::server
