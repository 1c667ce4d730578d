/*
 * Turns the command line into a ServerOptions or a reason to stop. parseServerOptions declares
 * every option with its default. It then checks, in order, parse errors, stray positional
 * arguments and help, followed by each value's range, and stops at the first problem. Paths derive
 * from the data folder unless given and are made absolute. The result carries exactly one of
 * options, error text or help text. The folder helpers derive subfolders of dataDir.
 */
#include "base/server_options.h"

#include "base/date_text.h"

#include <QCommandLineParser>
#include <QDir>
#include <QHostAddress>
#include <QStandardPaths>
#include <QThread>

namespace tavro::server {

QString ServerOptions::recordingsDir() const
{
    return QDir(dataDir).filePath(QStringLiteral("recordings"));
}

QString ServerOptions::attachmentsDir() const
{
    return QDir(dataDir).filePath(QStringLiteral("attachments"));
}

QString ServerOptions::uploadsDir() const
{
    return QDir(dataDir).filePath(QStringLiteral("uploads"));
}

int ServerOptions::threadCount() const
{
    // e.g. --threads 0 gives 2 on a single-core machine and 8 on eight cores; any positive value
    // is used as given.
    return threads > 0 ? threads : qMax(2, QThread::idealThreadCount());
}

namespace {

QString defaultDataDir()
{
    // The location can be empty on a platform without one, hence the home folder fallback.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("tavro-crm-server"));
}

// Leaves options empty, so callers see the failure only through error.
ParsedServerOptions failure(const QString &error)
{
    ParsedServerOptions parsed;
    parsed.error = error;
    return parsed;
}

} // namespace

ParsedServerOptions parseServerOptions(
    const QStringList &arguments, const QString &environmentSeedPassword)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("TAVRO reference CRM server"));
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on."),
        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"),
        QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("port"),
        QStringLiteral("8080"));
    const QCommandLineOption db(
        QStringLiteral("db"), QStringLiteral("SQLite database file."), QStringLiteral("file"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
        QStringLiteral("Folder for the database and recordings."), QStringLiteral("dir"));
    const QCommandLineOption outbox(QStringLiteral("outbox"),
        QStringLiteral("Folder the e-mail sink writes to."), QStringLiteral("dir"));
    const QCommandLineOption seedDemo(QStringLiteral("seed-demo"),
        QStringLiteral("Create the demo data set in an empty database."));
    const QCommandLineOption demoPassword(QStringLiteral("demo-password"),
        QStringLiteral("Password of the demo accounts."), QStringLiteral("password"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
        QStringLiteral("PEM certificate; enables HTTPS."), QStringLiteral("pem"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"),
        QStringLiteral("PEM private key of the certificate."), QStringLiteral("pem"));
    const QCommandLineOption relayStep(QStringLiteral("relay-step-ms"),
        QStringLiteral("Time the simulated phone takes per step."), QStringLiteral("ms"),
        QStringLiteral("3000"));
    const QCommandLineOption companionOffline(QStringLiteral("companion-offline"),
        QStringLiteral("Simulate a closed companion app: calls stay pending, messages queued."));
    const QCommandLineOption tokenIdle(QStringLiteral("token-idle-seconds"),
        QStringLiteral("End a session after this long without use (sliding)."),
        QStringLiteral("seconds"), QStringLiteral("604800"));
    const QCommandLineOption requestSeconds(QStringLiteral("request-seconds"),
        QStringLiteral("Close a connection whose request (head and body) takes longer to arrive; "
                       "uploads get more time in proportion to their size."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption connectionsPerAddress(QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections one client address may hold (an office behind one NAT "
                       "address needs about six per agent)."),
        QStringLiteral("count"), QStringLiteral("64"));
    const QCommandLineOption threads(QStringLiteral("threads"),
        QStringLiteral("Threads that serve connections and requests (one of them is always kept "
                       "for the network); 0: one per core, at least two."),
        QStringLiteral("count"), QStringLiteral("0"));
    const QCommandLineOption quiet(
        QStringLiteral("quiet"), QStringLiteral("Log nothing per request."));
    const QCommandLineOption now(QStringLiteral("now"),
        QStringLiteral("Start the server clock at this local time (tests)."),
        QStringLiteral("iso-time"));
    parser.addOptions({ help, host, port, db, dataDir, outbox, seedDemo, demoPassword, tlsCert,
        tlsKey, relayStep, companionOffline, tokenIdle, requestSeconds, connectionsPerAddress,
        threads, quiet, now });
    // Unknown options and missing values stop here with the parser's own message.
    if (!parser.parse(arguments))
        return failure(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return failure(
            QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first()));
    // Help is checked after the positional check, so help plus a stray argument still fails. Help
    // does win over bad values, since those are only checked further down.
    if (parser.isSet(help)) {
        ParsedServerOptions parsed;
        parsed.helpText = parser.helpText();
        return parsed;
    }

    ServerOptions options;
    options.host = parser.value(host);
    // QHostAddress is null for anything that is not an IP literal, so host names other than
    // localhost are refused.
    if (QHostAddress(options.host).isNull() && options.host != QLatin1String("localhost"))
        return failure(QStringLiteral("--host needs an IP address, got \"%1\"").arg(options.host));

    bool ok = false;
    // toUInt refuses signs and non-digits; 0 passes and lets the listener pick a free port.
    const uint portValue = parser.value(port).toUInt(&ok);
    if (!ok || portValue > 65535)
        return failure(QStringLiteral("--port needs a number from 0 to 65535"));
    options.port = quint16(portValue);

    const int step = parser.value(relayStep).toInt(&ok);
    if (!ok || step < 1 || step > 600000)
        return failure(QStringLiteral("--relay-step-ms needs a number from 1 to 600000"));
    options.relayStepMs = step;
    options.companionOffline = parser.isSet(companionOffline);
    const qint64 idle = parser.value(tokenIdle).toLongLong(&ok);
    // The upper bound is 366 days, 366 × 86,400 = 31,622,400 seconds, which matches the message.
    if (!ok || idle < 1 || idle > 366LL * 24 * 3600)
        return failure(QStringLiteral("--token-idle-seconds needs a number from 1 to 31622400"));
    options.tokenIdleSeconds = idle;
    const int requestLimit = parser.value(requestSeconds).toInt(&ok);
    if (!ok || requestLimit < 1 || requestLimit > 3600)
        return failure(QStringLiteral("--request-seconds needs a number from 1 to 3600"));
    options.requestSeconds = requestLimit;
    const int perAddress = parser.value(connectionsPerAddress).toInt(&ok);
    if (!ok || perAddress < 1 || perAddress > 100000)
        return failure(
            QStringLiteral("--max-connections-per-address needs a number from 1 to 100000"));
    options.maxConnectionsPerAddress = perAddress;
    const int threadCount = parser.value(threads).toInt(&ok);
    if (!ok || threadCount < 0 || threadCount > 256)
        return failure(QStringLiteral("--threads needs a number from 0 to 256"));
    options.threads = threadCount;

    // A relative folder is resolved against the current working directory.
    options.dataDir
        = QDir(parser.isSet(dataDir) ? parser.value(dataDir) : defaultDataDir()).absolutePath();
    options.dbPath = parser.isSet(db)
        ? QDir(parser.value(db)).absolutePath()
        : QDir(options.dataDir).filePath(QStringLiteral("crm.sqlite"));
    // SQLite's in-memory database name must stay unresolved, so it replaces the absolute path
    // built just above.
    if (parser.value(db) == QLatin1String(":memory:"))
        options.dbPath = QStringLiteral(":memory:");
    options.outboxDir = parser.isSet(outbox)
        ? QDir(parser.value(outbox)).absolutePath()
        : QDir(options.dataDir).filePath(QStringLiteral("outbox"));

    options.seedDemo = parser.isSet(seedDemo);
    // The command line wins over the environment value; when both are empty the password stays
    // empty.
    options.demoPassword
        = parser.isSet(demoPassword) ? parser.value(demoPassword) : environmentSeedPassword;
    options.quiet = parser.isSet(quiet);

    options.tlsCert = parser.value(tlsCert);
    options.tlsKey = parser.value(tlsKey);
    // Both must be given or neither; usesTls later looks only at the certificate.
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty())
        return failure(QStringLiteral("--tls-cert and --tls-key go together"));

    if (parser.isSet(now)) {
        // Parsed with the same rules as client date-times, so a time without a zone is taken as
        // local.
        options.clockStart = parseClientDateTime(parser.value(now));
        if (!options.clockStart.isValid())
            return failure(QStringLiteral("--now needs an ISO-8601 date and time"));
    }

    ParsedServerOptions parsed;
    parsed.options = options;
    return parsed;
}

} // namespace tavro::server
