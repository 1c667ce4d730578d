#include "core/bridge/local_hardware_service.h"

#include "core/bridge/bridge_parsers.h"
#include "core/bridge/local_hardware_internal.h"
#include "core/bridge/platform/hardware_backend.h"

#include <QMetaMethod>
#include <QPointer>

namespace tavro {

namespace hardware_internal {

bool testModeOn()
{
    return qEnvironmentVariableIsSet(LocalHardwareService::kTestModeVariable);
}

QCoro::Task<CommandResult> runAdb(QString adbPath, QStringList arguments, bool limited)
{
    CommandOptions options;
    if (limited)
        options.timeoutMs = CommandRunner::probeTimeoutMs();
    co_return co_await CommandRunner::create()->run(adbPath, arguments, options);
}

QCoro::Task<bool> sendAt(std::shared_ptr<HardwareBackend> backend, QString command)
{
    if (testModeOn() || !backend)
        co_return false;
    co_return co_await backend->writeAtCommand(bridge::reduceToAtCharacters(command));
}

} // namespace hardware_internal

LocalHardwareService::LocalHardwareService()
    : _backend(createDefaultHardwareBackend()), _api(createApiServiceBridge())
{
    qRegisterMetaType<IncomingCallEvent>();
}

LocalHardwareService &LocalHardwareService::instance()
{
    // Lives until the process ends; nothing disposes it.
    static LocalHardwareService *service = new LocalHardwareService();
    return *service;
}

bool LocalHardwareService::isTestMode() const
{
    return hardware_internal::testModeOn();
}

QCoro::Task<std::optional<QString>> LocalHardwareService::getAdbPath()
{
    if (hardware_internal::testModeOn())
        co_return std::nullopt;
    // A copy: QCoro moves from any non-const lvalue handed to co_return, which would empty the
    // cache.
    if (const std::optional<QString> cached = _cachedAdbPath)
        co_return cached;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    QPointer<LocalHardwareService> self(this);
    const std::optional<QString> found = co_await backend->locateAdb();
    // A back-end replaced meanwhile has its own search; its answer must not be overwritten.
    if (found && self && _backend == backend)
        _cachedAdbPath = found;
    co_return found;
}

void LocalHardwareService::setBackend(std::shared_ptr<HardwareBackend> backend)
{
    if (_watchingIncomingCalls) {
        _backend->stopWatchingIncomingCalls();
        _watchingIncomingCalls = false;
    }
    _backend = backend ? std::move(backend) : createDefaultHardwareBackend();
    _cachedAdbPath.reset();
    _updateIncomingCallWatch();
}

void LocalHardwareService::setApi(std::shared_ptr<BridgeApi> api)
{
    _api = api ? std::move(api) : createApiServiceBridge();
}

QCoro::Task<bool> LocalHardwareService::_sendAtCommand(QString command)
{
    co_return co_await hardware_internal::sendAt(_backend, std::move(command));
}

bool LocalHardwareService::hasIncomingCallListener() const
{
    static const QMetaMethod signal
        = QMetaMethod::fromSignal(&LocalHardwareService::incomingCallStream);
    return isSignalConnected(signal);
}

void LocalHardwareService::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&LocalHardwareService::incomingCallStream))
        _scheduleIncomingCallWatch();
}

void LocalHardwareService::disconnectNotify(const QMetaMethod &signal)
{
    // A disconnect of everything arrives with no signal named.
    if (!signal.isValid()
        || signal == QMetaMethod::fromSignal(&LocalHardwareService::incomingCallStream))
        _scheduleIncomingCallWatch();
}

void LocalHardwareService::_scheduleIncomingCallWatch()
{
    // Qt may call the notifications with its connection lock held, where asking who listens
    // would deadlock: the watch is brought up to date from the event loop instead.
    if (_incomingCallWatchPending)
        return;
    _incomingCallWatchPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _incomingCallWatchPending = false;
            _updateIncomingCallWatch();
        },
        Qt::QueuedConnection);
}

void LocalHardwareService::_updateIncomingCallWatch()
{
    const bool wanted = hasIncomingCallListener() && !hardware_internal::testModeOn();
    if (wanted == _watchingIncomingCalls)
        return;
    if (!wanted) {
        _backend->stopWatchingIncomingCalls();
        _watchingIncomingCalls = false;
        return;
    }
    QPointer<LocalHardwareService> self(this);
    _watchingIncomingCalls
        = _backend->watchIncomingCalls([self](const QString &number, const QString &name) {
              if (self)
                  self->triggerIncomingCall(phoneRingEvent(number, name));
          });
}

IncomingCallEvent LocalHardwareService::phoneRingEvent(const QString &number, const QString &name)
{
    return IncomingCallEvent { name.isEmpty() ? QStringLiteral("Unknown Caller") : name, number,
        QStringLiteral("Ringing on your phone"), QStringLiteral("SIM 1 (Bluetooth HFP 1.7)") };
}

void LocalHardwareService::triggerIncomingCall(const IncomingCallEvent &event)
{
    if (!hasIncomingCallListener())
        return;
    // Listeners run after this call has returned, in publishing order, whatever connection type
    // they asked for.
    QMetaObject::invokeMethod(
        this, [this, event] { emit incomingCallStream(event); }, Qt::QueuedConnection);
}

} // namespace tavro
