/*
 * Opens a raw pseudo-terminal pair and passes bytes between its master side and the rest of the
 * program. readAvailable drains the master whenever the notifier reports data and emits each chunk
 * through received; write pushes bytes back out. The slave descriptor stays open for the object's
 * lifetime. The destructor drops the notifier before closing the descriptors and removes any
 * symbolic link open made.
 */
#include "links/pty_port.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace phonesim {

PtyPort::PtyPort(QObject *parent) : QObject(parent) { }

PtyPort::~PtyPort()
{
    _notifier.reset();
    if (!_linkPath.isEmpty())
        QFile::remove(_linkPath);
    if (_master >= 0)
        ::close(_master);
    if (_slave >= 0)
        ::close(_slave);
}

bool PtyPort::open(const QString &link, QString *error)
{
    char name[256] = {};
    termios settings {};
    // Raw mode at 115200 baud with 8-bit characters, so bytes pass unaltered, with no echo and no
    // line editing by the terminal.
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    settings.c_cflag |= CLOCAL | CREAD | CS8;
    if (::openpty(&_master, &_slave, name, &settings, nullptr) != 0) {
        *error = QStringLiteral("openpty: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(_slave, F_SETFD, FD_CLOEXEC);
    _devicePath = QString::fromLocal8Bit(name);
    if (!link.isEmpty()) {
        // Any existing file at the link path is removed first so QFile::link can create the new
        // link.
        QFile::remove(link);
        if (!QFile::link(_devicePath, link)) {
            *error = QStringLiteral("cannot create the link %1").arg(link);
            return false;
        }
        _linkPath = link;
    }
    _notifier = std::make_unique<QSocketNotifier>(_master, QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &PtyPort::readAvailable);
    return true;
}

void PtyPort::readAvailable()
{
    char buffer[4096];
    // The master is non-blocking, so reading loops until read returns 0 or an error such as
    // EAGAIN, retrying only after EINTR.
    while (true) {
        const ssize_t n = ::read(_master, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

void PtyPort::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    // A write that would block, or any error other than EINTR, drops the rest of the bytes.
    while (done < bytes.size()) {
        const ssize_t n = ::write(_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

} // namespace phonesim
