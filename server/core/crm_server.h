#pragma once

#include "auth/one_time_codes.h"
#include "auth/outbox.h"
#include "auth/password_checker.h"
#include "auth/reset_codes.h"
#include "auth/sign_in_throttle.h"
#include "auth/token_store.h"
#include "base/server_options.h"
#include "domain/recording_store.h"
#include "domain/records.h"
#include "http/http_server.h"
#include "http/route_registry.h"
#include "relay/companion_relay.h"
#include "storage/database.h"
#include "stores/stores.h"
#include "work/io_threads.h"
#include "work/worker_pool.h"

#include <QObject>
#include <memory>

namespace tavro::server {

struct ServerContext;

// The whole server: storage, the simulated phone and the HTTP routes. prepare() opens and migrates
// the database, seeds the demo set when asked and registers the routes; listen() opens the port.
// Requests are read, worked on and answered by a set of threads (IoThreads, with the worker pool's
// fair queue and one thread always left for the network; each thread with its own database
// connection); passwords are checked on threads of their own; the simulated phone runs on the
// thread that made the server, in its event loop.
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

    // The route table, for a test that registers a route of its own (an upgrade, say).
    RouteRegistry &routeRegistry() { return _routes; }

private:
    void registerRoutes();
    void restrictToOwner();

    ServerOptions _options;
    Database _db;
    Records _records;
    Stores _stores;
    TokenStore _tokens;
    OneTimeCodes _codes;
    Outbox _outbox;
    RecordingStore _recordings;
    CompanionRelay _relay;
    SignInThrottle _throttle;
    ResetCodes _resetCodes;
    PasswordChecker _passwords;
    IoThreads _threads;
    WorkerPool _work;
    RouteRegistry _routes;
    std::unique_ptr<ServerContext> _context;
    std::unique_ptr<HttpServer> _http;
    QString _generatedPassword;
    quint16 _port = 0;
};

} // namespace tavro::server
