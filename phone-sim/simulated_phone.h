#pragma once

// One simulated phone with every way in: the phone state, its storage and shell, the adb device
// on loopback, the hands-free pseudo-terminal, the companion app on crm-server's companion link
// and the control socket, all on the same PhoneState.

#include "links/companion_client.h"
#include "phone/command_log.h"
#include "phone/phone_state.h"
#include "phone/phone_storage.h"
#include "shell/shell_interpreter.h"

#include <QJsonObject>
#include <QObject>
#include <memory>

namespace phonesim {

class AdbDevice;
class ControlServer;
class HandsFreeModem;
class PtyPort;

struct SimulatedPhoneOptions {
    PhoneIdentity identity;
    int battery = 85;
    // Host folder that is the phone's shared storage.
    QString storage;
    // Phone folder the call recorder writes to.
    QString recordingsFolder = QStringLiteral("/sdcard/Recordings/Call");
    bool adb = true;
    quint16 adbPort = 0;
    bool handsFree = true;
    QString ptyLink;
    QString controlPath;
    QString commandLog;
    int pickupDelayMs = 1500;
    int ringTimeoutMs = 30000;
    // The companion app; off while its server is empty.
    CompanionOptions companion;
};

class SimulatedPhone : public QObject {
    Q_OBJECT

public:
    explicit SimulatedPhone(SimulatedPhoneOptions options, QObject *parent = nullptr);
    ~SimulatedPhone() override;

    bool start(QString *error);
    PhoneState &state() { return _state; }
    // Where the links are, as the ready file and the start-up lines tell them.
    QJsonObject endpoints() const;

signals:
    void quitRequested();

private:
    SimulatedPhoneOptions _options;
    PhoneState _state;
    PhoneStorage _storage;
    ShellInterpreter _shell;
    CommandLog _log;
    std::unique_ptr<AdbDevice> _adb;
    std::unique_ptr<PtyPort> _pty;
    std::unique_ptr<HandsFreeModem> _modem;
    std::unique_ptr<ControlServer> _control;
    std::unique_ptr<CompanionClient> _companion;
};

} // namespace phonesim
