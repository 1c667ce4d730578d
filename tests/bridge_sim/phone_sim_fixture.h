#pragma once

// A running phone-sim for the bridge's tests, reached as the desktop reaches a phone: Debian's
// adb through an adb server of this test alone (its own port and home, killed at the end) and
// the hands-free pseudo-terminal named by the extra-serial-ports setting. Also reads the phone's
// command log and drives the phone through its control socket.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tavro {
class PosixTools;
}

namespace tavro::testing {

class PhoneSimFixture {
public:
    // `arguments` are added to phone-sim's command line (--model, --recordings, ...).
    explicit PhoneSimFixture(QStringList arguments = {});
    ~PhoneSimFixture();

    // Starts the phone and the adb server and waits until adb lists the phone as a device.
    bool start(QString *error);
    // Debian's adb, or empty (the tests then skip).
    static QString adbProgram();
    // Gives the bridge a Linux back-end that writes AT commands to this phone's port only (never a
    // serial port of the machine) and finds Debian's adb; returns it for further settings.
    std::shared_ptr<PosixTools> attachBridge() const;

    QString serial() const { return _serial; }
    QString ptyLink() const { return _dir.filePath(QStringLiteral("hands-free")); }
    QString storage() const { return _dir.filePath(QStringLiteral("sdcard")); }
    QString recordingsFolder() const { return _recordings; }
    QString root() const { return _dir.path(); }

    // Sends a control command; the reply ({"ok":..,"state":..}).
    QJsonObject control(const QJsonObject &request) const;
    QJsonObject state() const;
    QString call() const;
    // Waits (event loop running) until the phone's call state is `call`.
    bool waitForCall(const QString &call, int timeoutMs = 10000) const;

    // The command log, entry by entry; `since` skips the first entries (see logSize).
    QList<QJsonObject> log(qsizetype since = 0) const;
    qsizetype logSize() const { return log().size(); }
    // The command lines the phone's shell received since the mark.
    QStringList shellLines(qsizetype since) const;
    // The lines the hands-free modem received since the mark.
    QStringList atLines(qsizetype since) const;

    // Runs adb with this test's server; exit code, output into `out`.
    int adb(const QStringList &arguments, QByteArray *out = nullptr) const;
    // After the cable was put back: reconnects and waits for the phone.
    bool reconnect(int timeoutMs = 10000) const;
    bool waitForAdbState(const QString &state, int timeoutMs = 10000) const;

private:
    QTemporaryDir _dir;
    QStringList _arguments;
    QProcess _phone;
    QString _serial;
    QString _recordings;
    QByteArray _adbPort;
    QMap<QByteArray, QByteArray> _savedEnvironment;
    bool _serverStarted = false;
};

} // namespace tavro::testing
