#pragma once

#include "http/connection_limits.h"

#include <QSslConfiguration>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <optional>

namespace tavro::server {

class ConnectionBook;

// The TCP (or TLS) listener handed to the HTTP server. Qt HTTP Server keeps a whole request body in
// memory before routing it, so each connection gets a guard (RequestGuard) that checks every
// request's head before its body is read, and closes connections that are over their time; a
// client address holding its most connections gets a 503 for the next one.
class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpListener(const ConnectionLimits &limits, QObject *parent = nullptr);
    ~HttpListener() override;

    void useTls(const QSslConfiguration &configuration);
    bool usesTls() const { return _tls.has_value(); }
    void setLargeBodyPolicy(LargeBodyPolicy policy);
    void setRefusalLog(RefusalLog log);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void sweep();
    void turnAway(QTcpSocket *socket);

    std::shared_ptr<ConnectionBook> _book;
    std::optional<QSslConfiguration> _tls;
    QTimer _sweep;
};

// Loads a PEM certificate (with its chain) and private key; nothing when either cannot be read.
std::optional<QSslConfiguration> loadTlsConfiguration(
    const QString &certPath, const QString &keyPath, QString *error);

} // namespace tavro::server
