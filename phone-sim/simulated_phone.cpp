/*
 * Builds one simulated phone from its options and starts whichever links those options turn on,
 * all sharing the same PhoneState, storage and command log. The constructor only configures the
 * state, installs the phone programs into the shell and forwards state events to the log. start()
 * then creates the folders, opens the log and brings up adb, the hands-free pseudo-terminal, the
 * companion client and the control socket in that order, returning false at the first failure.
 * endpoints() reports where each started link can be reached and lists only the links that exist.
 */
#include "simulated_phone.h"

#include "control/control_channel.h"
#include "links/adb_device.h"
#include "links/hands_free_modem.h"
#include "links/pty_port.h"
#include "shell/phone_programs.h"

#include <QCoreApplication>
#include <QDir>

namespace phonesim {

SimulatedPhone::SimulatedPhone(SimulatedPhoneOptions options, QObject *parent)
    : QObject(parent),
      _options(std::move(options)),
      _state(_options.identity),
      _storage(_options.storage),
      _shell(_storage)
{
    _state.setPickupDelayMs(_options.pickupDelayMs);
    _state.setRingTimeoutMs(_options.ringTimeoutMs);
    // hostPath maps the phone-side folder to a host path; start() treats an empty result as the
    // folder lying outside shared storage and refuses to run.
    _state.setRecordingsFolder(_storage.hostPath(_options.recordingsFolder));
    // The programs go into the shell here, so they are in place before start() creates the adb
    // device that runs commands through it.
    installPhonePrograms(_shell, _state, _storage);
    connect(&_state, &PhoneState::event, this, [this](const QString &text) { _log.event(text); });
}

SimulatedPhone::~SimulatedPhone() = default;

bool SimulatedPhone::start(QString *error)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(_options.storage)) {
        *error = QStringLiteral("cannot create the storage folder %1").arg(_options.storage);
        return false;
    }
    if (_state.recordingsFolder().isEmpty()) {
        *error = QStringLiteral("the recordings folder %1 is not in shared storage")
                     .arg(_options.recordingsFolder);
        return false;
    }
    // The result is not checked; only the storage folder and the log are fatal here.
    QDir().mkpath(_state.recordingsFolder());
    if (!_log.open(_options.commandLog)) {
        *error = QStringLiteral("cannot write the command log %1").arg(_options.commandLog);
        return false;
    }
    _state.setBattery(_options.battery);

    if (_options.adb) {
        _adb = std::make_unique<AdbDevice>(_state, _shell, _storage, _log);
        if (!_adb->listen(_options.adbPort)) {
            *error = QStringLiteral("cannot listen for adb on 127.0.0.1:%1: %2")
                         .arg(_options.adbPort)
                         .arg(_adb->errorString());
            return false;
        }
        // The connection covers only later changes, so the next line applies the current link
        // state once.
        connect(&_state, &PhoneState::usbLinkChanged, _adb.get(), &AdbDevice::setLinked);
        _adb->setLinked(_state.usbLinked());
    }
    if (_options.handsFree) {
        _pty = std::make_unique<PtyPort>();
        // PtyPort::open writes its own message into error, so none is composed here.
        if (!_pty->open(_options.ptyLink, error))
            return false;
        _modem = std::make_unique<HandsFreeModem>(_state, &_log);
        // Bytes read from the pseudo-terminal go to the modem, and the modem's replies go back out
        // through it.
        connect(_pty.get(), &PtyPort::received, _modem.get(), &HandsFreeModem::receive);
        connect(_modem.get(), &HandsFreeModem::output, _pty.get(), &PtyPort::write);
    }
    // The companion is off while its server is empty; its start() returns nothing, so it cannot
    // make this method fail.
    if (!_options.companion.server.isEmpty()) {
        _companion = std::make_unique<CompanionClient>(_options.companion, _state, _storage, _log);
        _companion->start();
    }
    if (!_options.controlPath.isEmpty()) {
        _control = std::make_unique<ControlServer>(_state);
        // As with the pseudo-terminal, listen fills in error itself.
        if (!_control->listen(_options.controlPath, error))
            return false;
        connect(
            _control.get(), &ControlServer::quitRequested, this, &SimulatedPhone::quitRequested);
    }
    return true;
}

QJsonObject SimulatedPhone::endpoints() const
{
    // pid, storage and recordings are always present; each link adds its keys only when it was
    // created.
    QJsonObject result { { QStringLiteral("pid"), QCoreApplication::applicationPid() },
        { QStringLiteral("storage"), _storage.hostRoot() },
        { QStringLiteral("recordings"), _state.recordingsFolder() } };
    if (_adb) {
        result.insert(QStringLiteral("adbPort"), _adb->port());
        result.insert(QStringLiteral("adbSerial"), _adb->serial());
    }
    if (_pty) {
        result.insert(QStringLiteral("pty"), _pty->devicePath());
        result.insert(QStringLiteral("ptyLink"), _pty->linkPath());
    }
    if (_control)
        result.insert(QStringLiteral("control"), _control->path());
    if (_companion)
        result.insert(QStringLiteral("companion"), _options.companion.server.toString());
    return result;
}

} // namespace phonesim
