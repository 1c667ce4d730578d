#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tavro::test {

// A session bus of its own with an unlocked gnome-keyring on it, so that tests of the token
// store run the same headless as on a desktop and never touch the developer's own keyring.
// start() points this process's DBUS_SESSION_BUS_ADDRESS at the private bus; it must run before
// anything in the process talks to the Secret Service, because the bus connection is kept.
class PrivateSecretService {
public:
    PrivateSecretService() = default;
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService &) = delete;
    PrivateSecretService &operator=(const PrivateSecretService &) = delete;

    bool start(QString *error);
    // Hangs this process up from the bus, then ends the daemons. Call it from cleanupTestCase:
    // the destructor runs it too, but late, when less of the process is left.
    void stop();

    // Locks the default collection, as a screen lock or a fresh log-in without PAM would.
    bool lockDefaultCollection(QString *error);

    // Removes the stored session key, as a user clearing the keyring or a new account would.
    bool deleteSessionKey(QString *error);

private:
    bool startBus(QString *error);
    bool startKeyring(QString *error);

    QTemporaryDir _root;
    QProcess _bus;
    QProcess _keyring;
    QString _address;
};

} // namespace tavro::test
