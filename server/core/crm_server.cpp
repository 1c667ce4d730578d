/*
 * Owns the server's parts and brings them up in stages. The constructor hands the one database
 * object to every store and service. prepare creates the folders, removes leftover uploads, opens
 * and migrates the database, restricts permissions, optionally seeds demo data, then builds the
 * shared ServerContext and registers the routes. listen opens the socket, and only after that
 * starts the thread pool. prepare must succeed before listen, because the routes it registers are
 * what the HTTP server answers with.
 */
#include "core/crm_server.h"

#include "auth/secrets.h"
#include "base/envelope.h"
#include "demo/demo_seed.h"
#include "routes/server_context.h"
#include "storage/migrations.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

namespace tavro::server {

CrmServer::CrmServer(ServerOptions options, QObject *parent)
    : QObject(parent),
      _options(std::move(options)),
      _records(_db),
      _stores(_db),
      _tokens(_db, _options.tokenIdleSeconds * 1000),
      _codes(_db),
      _outbox(_options.outboxDir),
      _recordings(_db, _options.recordingsDir()),
      _relay(_db, _stores, _recordings, _options.relayStepMs, !_options.companionOffline),
      _resetCodes(_db),
      _threads(
          _options.threadCount(), [this] { _db.releaseThisThread(); },
          [this] { _db.closeThisThread(); }),
      _work(_threads, _options.threadCount() - 1),
      _routes(_tokens, _db, _work)
{ }

CrmServer::~CrmServer()
{
    // Nothing may answer a connection that is gone, nor work on what is being taken apart: the
    // threads stop first, then the password threads; what was still queued goes with them.
    _threads.stop();
    _passwords.stop();
    _work.stop();
    // _http is set only once listen has succeeded.
    if (_http)
        _http->stop();
}

bool CrmServer::prepare(QString *error)
{
    if (!QDir().mkpath(_options.dataDir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(_options.dataDir);
        return false;
    }
    // If the outbox fails, the recordings folder is not tried; whichever part failed fills error.
    if (!_outbox.prepare(error) || !_recordings.prepare(error))
        return false;
    if (!QDir().mkpath(_options.attachmentsDir())) {
        *error = QStringLiteral("cannot create the attachments folder");
        return false;
    }
    if (!QDir().mkpath(_options.uploadsDir())) {
        *error = QStringLiteral("cannot create the uploads folder");
        return false;
    }
    // Uploads cut short by a stop: nothing refers to them.
    QDir uploads(_options.uploadsDir());
    // Only files are removed; subfolders stay.
    for (const QString &left : uploads.entryList(QDir::Files))
        uploads.remove(left);
    // The in-memory database has no folder to create.
    if (_options.dbPath != QLatin1String(":memory:")
        && !QDir().mkpath(QFileInfo(_options.dbPath).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(_options.dbPath);
        return false;
    }
    if (!_db.open(_options.dbPath, error) || !migrateSchema(_db, error))
        return false;
    // Runs after the open so the database file exists; paths that do not exist are skipped.
    restrictToOwner();

    if (_options.seedDemo
        && _db.scalar(QStringLiteral("SELECT count(*) FROM users"), {}, 0).toInt() == 0) {
        QString password = _options.demoPassword;
        if (password.isEmpty()) {
            password = randomPassword();
            // Only a made-up password is kept in _generatedPassword; a given one is not stored
            // there.
            _generatedPassword = password;
        }
        DemoSeed seed(_db, _stores, _recordings);
        if (!seed.run(password, error))
            return false;
    }

    // The context is built after seeding, and registerRoutes reads it, so the two must stay in
    // this order.
    _context.reset(new ServerContext { _options, _db, _records, _stores, _tokens, _codes, _outbox,
        _recordings, _relay, _passwords, _throttle, _resetCodes, _work });
    registerRoutes();
    _relay.start();
    // Called after the last database work prepare does on this thread.
    _db.releaseThisThread();
    return true;
}

void CrmServer::restrictToOwner()
{
    // Folders and files made by an older server (or by hand) become owner-only too.
    const auto ownerOnly = [](const QString &path, bool folder) {
        if (path.isEmpty() || path == QLatin1String(":memory:") || !QFileInfo::exists(path))
            return;
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (folder)
            permissions |= QFile::ExeOwner;
        // Owner read and write, plus execute on folders so they can be entered; the result of
        // setPermissions is not checked.
        QFile::setPermissions(path, permissions);
    };
    ownerOnly(_options.dataDir, true);
    ownerOnly(_options.recordingsDir(), true);
    ownerOnly(_options.attachmentsDir(), true);
    ownerOnly(_options.uploadsDir(), true);
    ownerOnly(_options.outboxDir, true);
    ownerOnly(_options.dbPath, false);
    for (const char *suffix : { "-wal", "-shm" })
        ownerOnly(_options.dbPath + QLatin1String(suffix), false);
}

void CrmServer::registerRoutes()
{
    // Calls first: their status poll is what every open call dialog asks for several times a
    // second, and the router tries routes in order.
    registerCallRoutes(_routes, *_context);
    registerCallOutcomeRoutes(_routes, *_context);
    registerAuthRoutes(_routes, *_context);
    registerPasswordResetRoutes(_routes, *_context);
    registerLeadRoutes(_routes, *_context);
    registerDialerRoutes(_routes, *_context);
    registerSchedulerRoutes(_routes, *_context);
    registerMessageRoutes(_routes, *_context);
    registerRecordingRoutes(_routes, *_context);
    registerContentRoutes(_routes, *_context);
    registerDeviceRoutes(_routes, *_context);

    _routes.setRequestLog(!_options.quiet);
    _routes.setUploadFolder(_options.uploadsDir());
}

bool CrmServer::listen(QString *error)
{
    HttpServerLimits limits;
    limits.requestMs = _options.requestSeconds * 1000;
    limits.maxConnectionsPerAddress = _options.maxConnectionsPerAddress;
    // The HTTP server shares _threads with the rest of the server. The pool starts only after
    // listening succeeds, so a failed TLS setup or listen leaves no threads running.
    auto http = std::make_unique<HttpServer>(_routes, limits, _threads);
    if (_options.usesTls() && !http->useTls(_options.tlsCert, _options.tlsKey, error))
        return false;
    if (!http->listen(_options.host, _options.port, error))
        return false;
    // The port is read back because --port 0 lets the listener pick one.
    _port = http->port();
    _http = std::move(http);
    _threads.start();
    return true;
}

QString CrmServer::baseUrl() const
{
    const QString scheme = _options.usesTls() ? QStringLiteral("https") : QStringLiteral("http");
    QString host = _options.host;
    if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol)
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(_port);
}

} // namespace tavro::server
