/*
 * Runs nginx as a child process for tests inside a temporary folder owned by the object. start()
 * writes an nginx.conf around the caller's server blocks and points the pid file, both logs and
 * every temporary path into that folder. It then launches nginx in the foreground on that config
 * and polls each given port until it accepts a TCP connection. freePorts() supplies port numbers
 * to write into those server blocks. accessLog() and errorLog() read the log files back from the
 * folder.
 */
#include "nginx_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace tavro::test {

namespace {

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // A connection made within 200 ms counts as listening; the socket closes when it goes out of
    // scope.
    return socket.waitForConnected(200);
}

} // namespace

NginxProcess::~NginxProcess()
{
    stop();
}

QString NginxProcess::program()
{
    if (QFile::exists(QStringLiteral("/usr/sbin/nginx")))
        return QStringLiteral("/usr/sbin/nginx");
    // findExecutable returns an empty string when nginx is not on PATH.
    return QStandardPaths::findExecutable(QStringLiteral("nginx"));
}

QList<quint16> NginxProcess::freePorts(int count)
{
    // All held at once, so that the system cannot hand out one port twice.
    std::vector<std::unique_ptr<QTcpServer>> probes;
    QList<quint16> ports;
    // Each probe listens on port 0 so the system picks the port. The probes are released when the
    // vector is destroyed on return.
    for (int i = 0; i < count; ++i) {
        probes.push_back(std::make_unique<QTcpServer>());
        probes.back()->listen(QHostAddress::LocalHost, 0);
        ports.append(probes.back()->serverPort());
    }
    return ports;
}

bool NginxProcess::start(const QString &servers, const QList<quint16> &ports, QString *error)
{
    const QDir dir(_dir.path());
    // Each *_temp_path in the config points at one of these folders, so they must exist before
    // nginx starts.
    for (const char *sub : { "body", "proxy", "fastcgi", "uwsgi", "scgi" })
        dir.mkpath(QString::fromLatin1(sub));
    // Run by root, nginx would hand its workers to "nobody", who cannot reach this folder.
    const QString user = ::geteuid() == 0 ? QStringLiteral("user root root;\n") : QString();
    // %1 is the optional user line, %2 the folder and %3 the caller's server blocks. daemon off
    // keeps nginx in the foreground so that QProcess follows the master process.
    const QString conf = QStringLiteral(R"(%1daemon off;
worker_processes 1;
pid %2/nginx.pid;
error_log %2/error.log info;
events { worker_connections 128; }
http {
    log_format test '$request_method $request_uri $status';
    access_log %2/access.log test;
    client_body_temp_path %2/body;
    proxy_temp_path %2/proxy;
    fastcgi_temp_path %2/fastcgi;
    uwsgi_temp_path %2/uwsgi;
    scgi_temp_path %2/scgi;
%3
}
)")
                             .arg(user, dir.path(), servers);
    QFile file(dir.filePath(QStringLiteral("nginx.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(conf.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write nginx.conf");
        return false;
    }
    file.close();

    _process.setProcessChannelMode(QProcess::MergedChannels);
    // The modifier runs in the child before exec: if the test process dies, the kernel sends nginx
    // SIGKILL, so no nginx outlives it.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // -p sets the prefix, -e the error log used before the config is read, and -c the config file.
    _process.start(program(),
        { QStringLiteral("-p"), dir.path(), QStringLiteral("-e"), dir.filePath("error.log"),
            QStringLiteral("-c"), file.fileName() });
    if (!_process.waitForStarted(10000)) {
        *error = QStringLiteral("nginx did not start: ") + _process.errorString();
        return false;
    }
    // One 15 s deadline covers all ports together, not each port separately.
    QDeadlineTimer deadline(15000);
    for (const quint16 port : ports) {
        while (!accepts(port)) {
            // Gives up early once nginx has exited, e.g. on a config error; the message then
            // carries its output and error log.
            if (_process.state() != QProcess::Running || deadline.hasExpired()) {
                *error = QStringLiteral("nginx is not listening on %1: %2 %3")
                             .arg(port)
                             .arg(QString::fromLocal8Bit(_process.readAll()), errorLog());
                return false;
            }
            QThread::msleep(20);
        }
    }
    return true;
}

void NginxProcess::stop()
{
    // Calling stop() again, or after nginx has exited, does nothing.
    if (_process.state() == QProcess::NotRunning)
        return;
    // TERM is nginx's fast shutdown; the workers go with the master.
    _process.terminate();
    if (!_process.waitForFinished(5000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}

QString NginxProcess::accessLog() const
{
    return readAll(QDir(_dir.path()).filePath(QStringLiteral("access.log")));
}

QString NginxProcess::errorLog() const
{
    return readAll(QDir(_dir.path()).filePath(QStringLiteral("error.log")));
}

} // namespace tavro::test
