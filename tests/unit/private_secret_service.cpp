#include "private_secret_service.h"

#include "core/session/platform/secret_service_key.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace tavro::test {

namespace {

const QString secretsName = QStringLiteral("org.freedesktop.secrets");
const QString probeName = QStringLiteral("tavro-secret-service-probe");

// The helpers die with the test process even when it crashes, so no daemon is left behind.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// No service directories: nothing is activated behind our back (the system's own keyring
// daemon or a graphical prompter), so a prompt fails at once instead of waiting for a person.
QByteArray busConfig(const QString &socketPath)
{
    return QStringLiteral(
        R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(socketPath)
        .toUtf8();
}

} // namespace

PrivateSecretService::~PrivateSecretService()
{
    stop();
}

bool PrivateSecretService::start(QString *error)
{
    if (!_root.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // Keyring back-end detection follows the desktop; a test must not depend on the developer's.
    for (const char *name : { "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID" })
        qunsetenv(name);
    qDBusRegisterMetaType<QMap<QString, QString>>();
    return startBus(error) && startKeyring(error);
}

bool PrivateSecretService::startBus(QString *error)
{
    const QString configPath = _root.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(busConfig(_root.filePath(QStringLiteral("bus")))) < 0) {
        *error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    config.close();

    _bus.setChildProcessModifier(dieWithParent);
    _bus.setProcessChannelMode(QProcess::SeparateChannels);
    _bus.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1") });
    if (!_bus.waitForStarted(10000)) {
        *error = QStringLiteral("dbus-daemon did not start: ") + _bus.errorString();
        return false;
    }
    while (!_bus.canReadLine()) {
        if (!_bus.waitForReadyRead(10000)) {
            *error = QStringLiteral("dbus-daemon printed no address: ")
                + QString::fromLocal8Bit(_bus.readAllStandardError());
            return false;
        }
    }
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
    return true;
}

bool PrivateSecretService::startKeyring(QString *error)
{
    const QString data = _root.filePath(QStringLiteral("data"));
    const QString runtime = _root.filePath(QStringLiteral("runtime"));
    const QString home = _root.filePath(QStringLiteral("home"));
    QDir().mkpath(data);
    QDir().mkpath(home);
    QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data); // a new login keyring, made unlocked
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("DISPLAY"));
    _keyring.setProcessEnvironment(env);
    _keyring.setChildProcessModifier(dieWithParent);
    _keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // In the foreground it stays our child, so stop() ends exactly the daemon we started.
    _keyring.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--foreground"), QStringLiteral("--unlock"),
            QStringLiteral("--components=secrets") });
    if (!_keyring.waitForStarted(10000)) {
        *error = QStringLiteral("gnome-keyring-daemon did not start: ") + _keyring.errorString();
        return false;
    }
    _keyring.write("testpw"); // the password of the new login keyring, read up to end of input
    _keyring.closeWriteChannel();

    // The daemon claims its bus name a moment after it starts; wait for that, not for a guess.
    QDBusConnection probe = QDBusConnection::connectToBus(_address, probeName);
    const bool ready = QTest::qWaitFor(
        [&] {
            return _keyring.state() == QProcess::Running
                && probe.interface()->isServiceRegistered(secretsName).value();
        },
        15000);
    if (!ready) {
        *error = QStringLiteral("the keyring never appeared on the bus (exit code %1)")
                     .arg(_keyring.exitCode());
        return false;
    }
    return true;
}

void PrivateSecretService::stop()
{
    if (_keyring.state() == QProcess::NotRunning && _bus.state() == QProcess::NotRunning)
        return;
    // This process hangs up first, while it is whole. Killing the bus under a live connection
    // leaves Qt's D-Bus thread handling the lost connection while the process exits and its
    // statics go away beneath it: a crash at exit, about one run in fifty.
    QDBusConnection::disconnectFromBus(probeName);
    QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
    // Lets the connections' queued clean-up (watchers deleted later) run on this thread now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    for (QProcess *process : { &_keyring, &_bus }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

bool PrivateSecretService::lockDefaultCollection(QString *error)
{
    QDBusConnection probe = QDBusConnection::connectToBus(_address, probeName);
    QDBusMessage call
        = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath> {
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login")) });
    const QDBusMessage reply = probe.call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = reply.errorMessage();
        return false;
    }
    return true;
}

bool PrivateSecretService::deleteSessionKey(QString *error)
{
    QDBusConnection probe = QDBusConnection::connectToBus(_address, probeName);
    QDBusMessage search
        = QDBusMessage::createMethodCall(secretsName, QStringLiteral("/org/freedesktop/secrets"),
            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    // The attributes under which QtKeychain files the key.
    const QMap<QString, QString> attributes { { QStringLiteral("user"), SecretServiceKey::keyName },
        { QStringLiteral("server"), SecretServiceKey::serviceName } };
    search << QVariant::fromValue(attributes);
    const QDBusMessage found = probe.call(search);
    if (found.type() != QDBusMessage::ReplyMessage) {
        *error = found.errorMessage();
        return false;
    }
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(0));
    for (const QDBusObjectPath &item : unlocked) {
        const QDBusMessage reply = probe.call(QDBusMessage::createMethodCall(secretsName,
            item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete")));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            *error = reply.errorMessage();
            return false;
        }
    }
    return true;
}

} // namespace tavro::test
