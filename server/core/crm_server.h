#pragma once

#include "auth/one_time_codes.h"
#include "auth/outbox.h"
#include "auth/password_checker.h"
#include "auth/sign_in_throttle.h"
#include "auth/token_store.h"
#include "base/server_options.h"
#include "domain/recording_store.h"
#include "domain/records.h"
#include "http/connection_limits.h"
#include "http/route_registry.h"
#include "relay/companion_relay.h"
#include "storage/database.h"
#include "stores/stores.h"

#include <QHttpServer>
#include <QObject>
#include <memory>

namespace tavro::server {

struct ServerContext;
class HttpListener;

// The whole server: storage, the simulated phone and the HTTP routes. prepare() opens and migrates
// the database, seeds the demo set when asked and registers the routes; listen() opens the port.
class CrmServer : public QObject {
    Q_OBJECT
public:
    explicit CrmServer(ServerOptions options, QObject *parent = nullptr);
    ~CrmServer() override;

    bool prepare(QString *error);
    bool listen(QString *error);

    quint16 port() const { return _port; }
    QString baseUrl() const;
    const QList<RouteInfo> &routes() const { return _routes.routes(); }
    // The demo password the server made up because none was given (empty otherwise).
    QString generatedDemoPassword() const { return _generatedPassword; }
    Database &database() { return _db; }
    CompanionRelay &relay() { return _relay; }

private:
    void registerRoutes();
    void restrictToOwner();
    LargeBodyVerdict largeBody(const RequestHead &head);
    void answerMissing(const QHttpServerRequest &request, QHttpServerResponder &&responder);

    ServerOptions _options;
    Database _db;
    Records _records;
    Stores _stores;
    TokenStore _tokens;
    OneTimeCodes _codes;
    Outbox _outbox;
    RecordingStore _recordings;
    CompanionRelay _relay;
    PasswordChecker _passwords;
    SignInThrottle _throttle;
    QHttpServer _http;
    RouteRegistry _routes;
    std::unique_ptr<ServerContext> _context;
    QString _generatedPassword;
    quint16 _port = 0;
};

} // namespace tavro::server
