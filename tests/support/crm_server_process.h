#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tavro::test {

// Starts <TAVRO_BUILD_DIR>/bin/crm-server on a random loopback port with its data in a temporary
// folder, and reads the "e-mails" it writes to its outbox.
class CrmServerProcess {
public:
    struct Options {
        bool seedDemo = true;
        int relayStepMs = 50;
        QString tlsCert, tlsKey;
        QStringList extraArgs;
        bool quiet = true; // false: the server logs one line per request (see output())
    };

    CrmServerProcess();
    explicit CrmServerProcess(Options options);
    ~CrmServerProcess();
    CrmServerProcess(const CrmServerProcess &) = delete;
    CrmServerProcess &operator=(const CrmServerProcess &) = delete;

    bool start(); // waits (max 15 s) for the "listening on" line
    // Arguments for the next start() or restart() (a later --now, say).
    void setExtraArgs(const QStringList &arguments) { _options.extraArgs = arguments; }
    // Starts the server again on the same port with the same data folder (after stop() or
    // kill()), as an operator restarting it would; the demo data is not seeded twice.
    bool restart();
    // Ends the server at once (SIGKILL), with no chance to finish what it was doing.
    void kill();
    quint16 port() const;
    QString baseUrl() const; // e.g. "http://127.0.0.1:43123"
    QString dataDir() const;
    static QString demoPassword(); // the password passed with --demo-password
    // The newest code e-mailed to this address with this kind ("login_otp", "password_reset").
    QString latestCode(
        const QString &email, const QString &kind = QStringLiteral("login_otp")) const;
    // Number of e-mails in the outbox (any address).
    int outboxCount() const;
    void stop();

    // Everything the server printed so far (stdout and stderr).
    QByteArray output() const;
    static QString serverProgram();

private:
    bool _launch(quint16 port);

    Options _options;
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<QProcess> _process;
    QString _baseUrl;
    mutable QByteArray _output;
};

} // namespace tavro::test
