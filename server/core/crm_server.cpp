#include "core/crm_server.h"

#include "auth/secrets.h"
#include "base/envelope.h"
#include "demo/demo_seed.h"
#include "http/http_listener.h"
#include "routes/server_context.h"
#include "storage/migrations.h"

#include <QDir>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QTextStream>

namespace tavro::server {

namespace {

// The routes that take bodies larger than the common limit, only from a signed-in agent: a 50 MB
// recording and a 25 MB attachment, each with room for its multipart framing.
struct UploadRoute {
    QByteArrayView path;
    qint64 maxBytes;
};
constexpr UploadRoute kUploadRoutes[] = {
    { "/api/v1/recordings/upload", 52 * 1024 * 1024 },
    { "/api/v1/companion/sms", 26 * 1024 * 1024 },
};

} // namespace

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
      _routes(_http, _tokens)
{ }

CrmServer::~CrmServer() = default;

bool CrmServer::prepare(QString *error)
{
    if (!QDir().mkpath(_options.dataDir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(_options.dataDir);
        return false;
    }
    if (!_outbox.prepare(error) || !_recordings.prepare(error))
        return false;
    if (!QDir().mkpath(_options.attachmentsDir())) {
        *error = QStringLiteral("cannot create the attachments folder");
        return false;
    }
    if (_options.dbPath != QLatin1String(":memory:")
        && !QDir().mkpath(QFileInfo(_options.dbPath).absolutePath())) {
        *error = QStringLiteral("cannot create the folder of %1").arg(_options.dbPath);
        return false;
    }
    if (!_db.open(_options.dbPath, error) || !migrateSchema(_db, error))
        return false;
    restrictToOwner();

    if (_options.seedDemo
        && _db.scalar(QStringLiteral("SELECT count(*) FROM users"), {}, 0).toInt() == 0) {
        QString password = _options.demoPassword;
        if (password.isEmpty()) {
            password = randomPassword();
            _generatedPassword = password;
        }
        DemoSeed seed(_db, _stores, _recordings);
        if (!seed.run(password, error))
            return false;
    }

    _context.reset(new ServerContext { _options, _db, _records, _stores, _tokens, _codes, _outbox,
        _recordings, _relay, _passwords, _throttle });
    registerRoutes();
    _relay.start();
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
        QFile::setPermissions(path, permissions);
    };
    ownerOnly(_options.dataDir, true);
    ownerOnly(_options.recordingsDir(), true);
    ownerOnly(_options.attachmentsDir(), true);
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

    _http.setMissingHandler(
        [this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            answerMissing(request, std::move(responder));
        });
    _routes.setRequestLog(!_options.quiet);
}

void CrmServer::answerMissing(const QHttpServerRequest &request, QHttpServerResponder &&responder)
{
    const QString path = request.url().path();
    const bool otherMethod = _routes.knowsPath(path);
    _routes.logRequest(request, otherMethod ? 405 : 404);
    const QJsonObject body { { QStringLiteral("status"), QStringLiteral("error") },
        { QStringLiteral("message"),
            otherMethod ? QStringLiteral("Method not allowed.") : QStringLiteral("Not found.") } };
    responder.write(envelopeBytes(body), QByteArrayLiteral("application/json"),
        otherMethod ? HttpStatus::MethodNotAllowed : HttpStatus::NotFound);
}

bool CrmServer::listen(QString *error)
{
    ConnectionLimits limits;
    limits.requestMs = _options.requestSeconds * 1000;
    limits.maxConnectionsPerAddress = _options.maxConnectionsPerAddress;
    auto *listener = new HttpListener(limits, this);
    listener->setLargeBodyPolicy([this](const RequestHead &head) { return largeBody(head); });
    if (!_options.quiet) {
        listener->setRefusalLog([](const RequestHead &head, int status) {
            QTextStream(stderr) << loggablePath(head.method) << ' ' << loggablePath(head.path)
                                << ' ' << status << Qt::endl;
        });
    }
    if (_options.usesTls()) {
        const std::optional<QSslConfiguration> tls
            = loadTlsConfiguration(_options.tlsCert, _options.tlsKey, error);
        if (!tls) {
            delete listener;
            return false;
        }
        listener->useTls(*tls);
    }
    const QHostAddress address = _options.host == QLatin1String("localhost")
        ? QHostAddress(QHostAddress::LocalHost)
        : QHostAddress(_options.host);
    if (!listener->listen(address, _options.port)) {
        *error = QStringLiteral("cannot listen on %1:%2: %3")
                     .arg(_options.host)
                     .arg(_options.port)
                     .arg(listener->errorString());
        delete listener;
        return false;
    }
    _port = listener->serverPort();
    _http.bind(listener);
    return true;
}

LargeBodyVerdict CrmServer::largeBody(const RequestHead &head)
{
    if (head.method != "POST")
        return {};
    for (const UploadRoute &route : kUploadRoutes) {
        if (head.path != route.path)
            continue;
        // The token first: a stranger's upload is refused before a byte of it is kept.
        if (!_tokens.resolve(head.authorization))
            return { 0, true };
        return { route.maxBytes, false };
    }
    return {};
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
