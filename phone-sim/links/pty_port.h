#pragma once

// A pseudo-terminal standing in for the serial port a Bluetooth hands-free link gives the
// desktop (an RFCOMM tty). The phone keeps its own handle on the desktop's side open, so a
// desktop that opens, writes and closes the port never hangs the line up.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace phonesim {

class PtyPort : public QObject {
    Q_OBJECT

public:
    explicit PtyPort(QObject *parent = nullptr);
    ~PtyPort() override;

    // Opens the pair; `link` (optional) becomes a symbolic link to the desktop's side.
    bool open(const QString &link, QString *error);
    // The desktop's side, e.g. /dev/pts/7.
    QString devicePath() const { return _devicePath; }
    QString linkPath() const { return _linkPath; }
    // Bytes for the desktop; dropped when nobody reads and the terminal's buffer is full.
    void write(const QByteArray &bytes);

signals:
    void received(const QByteArray &bytes);

private:
    void readAvailable();

    int _master = -1;
    int _slave = -1;
    QString _devicePath;
    QString _linkPath;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace phonesim
