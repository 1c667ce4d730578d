#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tavro::test {

// Debian's nginx, run as the test user in a folder of its own: the `server { }` blocks given sit
// inside a minimal nginx.conf whose pid file, logs and temporary files all stay in that folder,
// so it needs no root, no /etc/nginx and no port below 1024.
class NginxProcess {
public:
    NginxProcess() = default;
    ~NginxProcess();
    NginxProcess(const NginxProcess &) = delete;
    NginxProcess &operator=(const NginxProcess &) = delete;

    static QString program(); // /usr/sbin/nginx, or nginx on PATH; empty when not installed
    // `count` different loopback ports that were free a moment ago.
    static QList<quint16> freePorts(int count);

    // Starts nginx and waits until every port named in `ports` accepts connections.
    bool start(const QString &servers, const QList<quint16> &ports, QString *error);
    void stop();

    QString accessLog() const; // one line per request: "<method> <uri> <status>"
    QString errorLog() const;
    QString folder() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QProcess _process;
};

} // namespace tavro::test
