#pragma once

// A phone-sim running as an agent's companion phone, linked to a crm-server: signed in with the
// agent's e-mail and password (given through its environment, never its command line), without
// the USB and hands-free links. Drives it through its control socket and reads its command log.

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace tavro::test {

class CompanionPhoneProcess {
public:
    CompanionPhoneProcess(
        QString serverUrl, QString email, QString password, QStringList extraArguments = {});
    ~CompanionPhoneProcess();
    CompanionPhoneProcess(const CompanionPhoneProcess &) = delete;
    CompanionPhoneProcess &operator=(const CompanionPhoneProcess &) = delete;

    // Starts the phone and waits for its ready file (not for its link: the server says that).
    bool start(QString *error);
    void stop();

    // Sends a control command ({"command":"pickup"}); the reply.
    QJsonObject control(const QJsonObject &request) const;
    QString call() const; // "idle", "dialing", "in_call", ...
    // The command log's entries of one kind ("companion" frames, "phone" events), in order.
    QList<QJsonObject> log(const QString &via) const;
    // The command frames the companion link brought, parsed.
    QList<QJsonObject> frames() const;
    QString storage() const { return _dir.filePath(QStringLiteral("sdcard")); }
    QByteArray output() const;

private:
    QTemporaryDir _dir;
    QString _serverUrl, _email, _password;
    QStringList _extra;
    QProcess _phone;
};

} // namespace tavro::test
