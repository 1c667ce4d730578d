/*
 * Runs the crm-server binary as a child process for tests, keeping its data in a temporary folder
 * owned by the object and reading the mail files the server writes into that folder's outbox.
 * start() makes a fresh folder and calls _launch with port 0. _launch turns the options into
 * command-line flags, then polls the merged output until the server prints its listening URL,
 * which is kept in _baseUrl. port() is read from that URL, and restart() reuses it with the same
 * folder. Output gathered by _launch, stop(), kill() and output() piles up in _output, which each
 * launch clears.
 */
#include "crm_server_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace tavro::test {

// Delegates with default Options: seeded demo data, a 50 ms relay step, quiet logging, no TLS and
// no extra arguments.
CrmServerProcess::CrmServerProcess() : CrmServerProcess(Options {}) { }

CrmServerProcess::CrmServerProcess(Options options) : _options(std::move(options)) { }

CrmServerProcess::~CrmServerProcess()
{
    // Ends a server that is still running so that no child outlives the test object; QTemporaryDir
    // then removes the data folder in its own destructor.
    stop();
}

QString CrmServerProcess::serverProgram()
{
    QString buildDir = qEnvironmentVariable("TAVRO_BUILD_DIR");
    // Without the variable, the test binary is taken to sit one level below the build root, e.g.
    // <build>/tests gives <build>/tests/../bin/crm-server.
    if (buildDir.isEmpty())
        buildDir = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    return QDir(buildDir).filePath(QStringLiteral("bin/crm-server"));
}

QString CrmServerProcess::demoPassword()
{
    // One random password per test process: nothing to guess, nothing compiled into the server.
    static const QString password = [] {
        // Letters and digits that look alike (i, l, o, I, O, 0, 1) are left out. sizeof counts the
        // terminating NUL, hence the - 1 passed to bounded(); the result is "Demo-" plus 14
        // characters.
        static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        QString text = QStringLiteral("Demo-");
        for (int i = 0; i < 14; ++i)
            text.append(QLatin1Char(
                alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]));
        return text;
    }();
    return password;
}

bool CrmServerProcess::start()
{
    // Replacing _dir below deletes the previous QTemporaryDir, so each start() begins with an
    // empty data folder.
    stop();
    _dir = std::make_unique<QTemporaryDir>();
    if (!_dir->isValid())
        return false;
    return _launch(0);
}

bool CrmServerProcess::restart()
{
    const quint16 previous = port();
    stop();
    // previous is 0 while no launch has reported a listening URL; without a folder or a port there
    // is nothing to restart.
    if (!_dir || previous == 0)
        return false;
    return _launch(previous);
}

quint16 CrmServerProcess::port() const
{
    return quint16(QUrl(_baseUrl).port(0));
}

void CrmServerProcess::kill()
{
    if (!_process)
        return;
    // No terminate() first, unlike stop(). _dir and _baseUrl are kept so that restart() can come
    // back on the same port with the same data.
    _process->kill();
    _process->waitForFinished(5000);
    _output += _process->readAll();
    _process.reset();
}

bool CrmServerProcess::_launch(quint16 port)
{
    QStringList arguments { QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
        QStringLiteral("--port"), QString::number(port), QStringLiteral("--data-dir"),
        _dir->path() };
    // Each optional flag is added only when its option asks for it; a relayStepMs of 0 or less
    // leaves --relay-step-ms out.
    if (_options.relayStepMs > 0)
        arguments << QStringLiteral("--relay-step-ms") << QString::number(_options.relayStepMs);
    if (_options.quiet)
        arguments << QStringLiteral("--quiet");
    if (_options.seedDemo)
        arguments << QStringLiteral("--seed-demo") << QStringLiteral("--demo-password")
                  << demoPassword();
    if (!_options.tlsCert.isEmpty())
        arguments << QStringLiteral("--tls-cert") << _options.tlsCert << QStringLiteral("--tls-key")
                  << _options.tlsKey;
    // extraArgs come last, after every flag built here.
    arguments << _options.extraArgs;

    _output.clear();
    _process = std::make_unique<QProcess>();
    // Merged channels let the listening line be found on either stdout or stderr and keep both
    // streams in output().
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->start(serverProgram(), arguments);
    if (!_process->waitForStarted(5000)) {
        qWarning("crm-server did not start: %s", qPrintable(_process->errorString()));
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("crm-server listening on (\\S+)"));
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        _output += _process->readAll();
        // The whole accumulated output is searched again on each pass, so a line split across two
        // reads is still found.
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(_output));
        if (match.hasMatch()) {
            _baseUrl = match.captured(1);
            return true;
        }
        // A server that has exited can no longer print the line, so there is no point waiting out
        // the deadline.
        if (_process->state() == QProcess::NotRunning)
            break;
        // Waits between 1 and 200 ms, never past the deadline, so process exit and expiry are
        // checked again often.
        _process->waitForReadyRead(
            int(qMax<qint64>(1, qMin<qint64>(200, deadline.remainingTime()))));
    }
    _output += _process->readAll();
    qWarning("crm-server did not come up; it said:\n%s", _output.constData());
    stop();
    return false;
}

QString CrmServerProcess::baseUrl() const
{
    return _baseUrl;
}

QString CrmServerProcess::dataDir() const
{
    return _dir ? _dir->path() : QString();
}

namespace {

// Outbox files are "<epoch-ms>-<seq>.json"; newest first by both numbers.
QStringList outboxFilesNewestFirst(const QString &folder)
{
    QStringList names = QDir(folder).entryList({ QStringLiteral("*.json") }, QDir::Files);
    // Parts are compared as numbers after chopped(5) drops ".json", so "1000-1.json" sorts before
    // "999-1.json", which text order would reverse.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const QStringList left = a.chopped(5).split(QLatin1Char('-'));
        const QStringList right = b.chopped(5).split(QLatin1Char('-'));
        const qint64 leftMs = left.value(0).toLongLong(), rightMs = right.value(0).toLongLong();
        if (leftMs != rightMs)
            return leftMs > rightMs;
        return left.value(1).toLongLong() > right.value(1).toLongLong();
    });
    return names;
}

} // namespace

QString CrmServerProcess::latestCode(const QString &email, const QString &kind) const
{
    const QString folder = QDir(dataDir()).filePath(QStringLiteral("outbox"));
    // Newest first, so the first file that matches both address and kind wins; files that cannot
    // be opened are skipped.
    for (const QString &name : outboxFilesNewestFirst(folder)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject mail = QJsonDocument::fromJson(file.readAll()).object();
        // A file that is not a JSON object parses to an empty object and fails this test. The
        // address is compared without case, the kind exactly.
        if (mail.value(QStringLiteral("to")).toString().compare(email, Qt::CaseInsensitive) == 0
            && mail.value(QStringLiteral("kind")).toString() == kind)
            return mail.value(QStringLiteral("code")).toString();
    }
    // An empty string means no match, or no outbox folder yet.
    return {};
}

int CrmServerProcess::outboxCount() const
{
    return int(outboxFilesNewestFirst(QDir(dataDir()).filePath(QStringLiteral("outbox"))).size());
}

QByteArray CrmServerProcess::output() const
{
    // Drains what a running server has printed since the last read; _output is mutable so this
    // const method can append to it.
    if (_process)
        _output += _process->readAll();
    return _output;
}

void CrmServerProcess::stop()
{
    if (!_process)
        return;
    // terminate() gives the server up to 5 s to shut down on its own before falling back to
    // SIGKILL.
    if (_process->state() != QProcess::NotRunning) {
        _process->terminate();
        if (!_process->waitForFinished(5000)) {
            _process->kill();
            _process->waitForFinished(2000);
        }
    }
    _output += _process->readAll();
    _process.reset();
}

} // namespace tavro::test
