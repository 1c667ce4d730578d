/*
 * Runs one phone-sim child process inside a temporary folder that holds its storage, control
 * socket, command log and ready file. start must succeed before control, call, log and frames can
 * be used, since they talk to that socket or read that log. stop, which the destructor also runs,
 * ends the process.
 */
#include "companion_phone_process.h"

#include "control/control_channel.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcessEnvironment>

namespace tavro::test {

CompanionPhoneProcess::CompanionPhoneProcess(
    QString serverUrl, QString email, QString password, QStringList extraArguments)
    : _serverUrl(std::move(serverUrl)),
      _email(std::move(email)),
      _password(std::move(password)),
      _extra(std::move(extraArguments))
{
    // Merged so that output() returns stdout and stderr together.
    _phone.setProcessChannelMode(QProcess::MergedChannels);
}

CompanionPhoneProcess::~CompanionPhoneProcess()
{
    stop();
}

bool CompanionPhoneProcess::start(QString *error)
{
    // Without a usable temporary folder there is nowhere for the socket, log or ready file, so
    // nothing is started.
    if (!_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PHONE_SIM_COMPANION_PASSWORD"), _password);
    _phone.setProcessEnvironment(environment);
    const QString ready = _dir.filePath(QStringLiteral("ready.json"));
    _phone.start(QStringLiteral(PHONE_SIM_PROGRAM),
        QStringList { QStringLiteral("--no-adb"), QStringLiteral("--no-hands-free"),
            QStringLiteral("--storage"), storage(), QStringLiteral("--control"),
            _dir.filePath(QStringLiteral("control.sock")), QStringLiteral("--command-log"),
            _dir.filePath(QStringLiteral("commands.jsonl")), QStringLiteral("--ready-file"), ready,
            QStringLiteral("--companion"), _serverUrl, QStringLiteral("--companion-email"), _email }
            + _extra);
    if (!_phone.waitForStarted(5000)) {
        *error = _phone.errorString();
        return false;
    }
    // Polls for up to 15 s for the ready file and gives up early if the process has exited; each
    // 50 ms wait also collects output for the error message.
    for (QDeadlineTimer deadline(15000); !deadline.hasExpired();) {
        if (QFile::exists(ready))
            return true;
        if (_phone.state() == QProcess::NotRunning)
            break;
        _phone.waitForReadyRead(50);
    }
    *error = QStringLiteral("phone-sim did not come up: ") + QString::fromUtf8(output());
    return false;
}

void CompanionPhoneProcess::stop()
{
    if (_phone.state() == QProcess::NotRunning)
        return;
    // Asks the process to end first, kills it after 5 s if it has not, then waits up to 5 s more.
    _phone.terminate();
    if (!_phone.waitForFinished(5000))
        _phone.kill();
    _phone.waitForFinished(5000);
}

QByteArray CompanionPhoneProcess::output() const
{
    // readAll consumes what it returns, so each call gives only the output produced since the last
    // one; the const_cast is needed because reading changes the QProcess.
    return const_cast<QProcess &>(_phone).readAll();
}

QJsonObject CompanionPhoneProcess::control(const QJsonObject &request) const
{
    return phonesim::controlReply(_dir.filePath(QStringLiteral("control.sock")), request);
}

QString CompanionPhoneProcess::call() const
{
    // Gives an empty string when the reply has no state.call text.
    return control({ { QStringLiteral("command"), QStringLiteral("state") } })
        .value(QStringLiteral("state"))
        .toObject()
        .value(QStringLiteral("call"))
        .toString();
}

QList<QJsonObject> CompanionPhoneProcess::log(const QString &via) const
{
    QFile file(_dir.filePath(QStringLiteral("commands.jsonl")));
    QList<QJsonObject> entries;
    // If the log file does not exist yet, the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    while (!file.atEnd()) {
        // A line that is not a JSON object parses to an empty object.
        const QJsonObject entry = QJsonDocument::fromJson(file.readLine()).object();
        if (entry.value(QStringLiteral("via")).toString() == via)
            entries.append(entry);
    }
    return entries;
}

QList<QJsonObject> CompanionPhoneProcess::frames() const
{
    QList<QJsonObject> parsed;
    for (const QJsonObject &entry : log(QStringLiteral("companion")))
        parsed.append(
            QJsonDocument::fromJson(entry.value(QStringLiteral("frame")).toString().toUtf8())
                .object());
    return parsed;
}

} // namespace tavro::test
