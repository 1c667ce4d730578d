#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace tavro::server {

// Everything the command line decides. Paths are resolved to absolute ones by parseServerOptions.
struct ServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 8080;
    QString dataDir;
    QString dbPath; // defaults to <dataDir>/crm.sqlite
    QString outboxDir; // defaults to <dataDir>/outbox
    bool seedDemo = false;
    QString demoPassword; // from --demo-password or CRM_SEED_PASSWORD; empty means "make one up"
    QString tlsCert;
    QString tlsKey;
    int relayStepMs = 3000;
    qint64 tokenIdleSeconds = 7 * 24 * 3600; // a session unused this long ends
    int requestSeconds = 30; // the most one request (head and body) may take to arrive
    int maxConnectionsPerAddress = 64;
    int threads = 0; // 0: one per core (at least two)
    bool companionOffline = false; // the simulated phone app is closed: it takes no calls
    bool quiet = false;
    QDateTime
        clockStart; // --now: pins the server's notion of "now" at start (tests of due windows)

    bool usesTls() const { return !tlsCert.isEmpty(); }
    QString recordingsDir() const;
    QString attachmentsDir() const;
    // Where uploads are kept while they arrive (on the same disk as the recordings).
    QString uploadsDir() const;
    int threadCount() const;
};

struct ParsedServerOptions {
    std::optional<ServerOptions> options;
    QString error; // set when options is empty and the run should fail
    QString helpText; // set when --help was asked for
};

// environmentSeedPassword is the value of CRM_SEED_PASSWORD (passed in so tests need no
// environment).
ParsedServerOptions parseServerOptions(
    const QStringList &arguments, const QString &environmentSeedPassword = {});

} // namespace tavro::server
