// Call control of LocalHardwareService: dial, answer, hang up, in-call keys, quick messages and the
// incoming-call stream's publisher.

#include "core/bridge/bridge_parsers.h"
#include "core/base/debug_log.h"
#include "core/bridge/local_hardware_internal.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"

namespace tavro {

using namespace Qt::StringLiterals;

using hardware_internal::runAdb;
using hardware_internal::sendAt;
using hardware_internal::testModeOn;

namespace {

const QString kShell = u"shell"_s;
const QString kInput = u"input"_s;
const QString kKeyEvent = u"keyevent"_s;

QVariantMap dialResult(const QString &mode, const QString &message)
{
    return { { u"success"_s, true }, { u"mode"_s, mode }, { u"message"_s, message } };
}

QStringList keyEvent(const QString &key)
{
    return { kShell, kInput, kKeyEvent, key };
}

// The adb hang-up sequence; stops at the first command that cannot be run at all.
QCoro::Task<bool> endCallOverAdb(QString adb)
{
    bool ended = false;
    const QString prefix = u"ADB endHardwareCall error"_s;
    // Wakes the screen; nobody waits for it.
    if (!CommandRunner::create()->startDetached(adb, keyEvent(u"224"_s))) {
        debugLog(prefix, u"adb could not be started"_s);
        co_return ended;
    }
    const QList<QStringList> steps {
        { kShell, u"cmd"_s, u"telecom"_s, u"end-call"_s },
        { kShell, u"telecom"_s, u"end-call"_s },
        keyEvent(u"79"_s),
        keyEvent(u"6"_s),
        { kShell, u"service"_s, u"call"_s, u"phone"_s, u"5"_s },
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const CommandResult result = co_await runAdb(adb, steps.at(i));
        if (result.isError()) {
            debugLog(prefix, result.errorText);
            co_return ended;
        }
        if (i == 0)
            ended = result.exitCode == 0
                && !result.standardOutput.toLower().contains(QLatin1String("error"));
        else if (i <= 2 && result.exitCode == 0)
            ended = true;
    }
    co_return ended;
}

} // namespace

QCoro::Task<QVariantMap> LocalHardwareService::dialHardware(QString mode, QString number)
{
    const QString hudMessage
        = u"In-Car Android Hands-Free Audio HUD active (Phone Link bypassed • No USB debugging "
          "required)."_s;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    const QString dial = bridge::reduceToDialCharacters(number);
    // Nothing left to dial: an empty intent or a bare "ATD;" would make the phone guess.
    if (dial.isEmpty())
        co_return dialResult(mode, hudMessage);

    if (const std::optional<QString> adb = co_await getAdbPath()) {
        const QStringList intent = { kShell, u"am"_s, u"start"_s, u"-a"_s,
            u"android.intent.action.CALL"_s, u"-d"_s, u"tel:"_s + dial };
        const CommandResult result = co_await runAdb(*adb, intent);
        if (result.succeeded() && !result.standardOutput.contains(QLatin1String("Error"))
            && !result.standardOutput.contains(QLatin1String("unauthorized"))) {
            co_return dialResult(u"usb"_s,
                u"Direct cellular call placed on phone SIM via USB Cable "
                "(Phone Link bypassed • No USB debugging required)."_s);
        }
    }
    if (!testModeOn() && co_await sendAt(backend, u"ATD"_s + dial + u';')) {
        co_return dialResult(u"bluetooth"_s,
            u"Direct cellular call placed via Bluetooth Hands-Free HFP "
            "(Phone Link bypassed • No USB debugging required)."_s);
    }
    co_return dialResult(mode, hudMessage);
}

QCoro::Task<bool> LocalHardwareService::answerHardwareCall()
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        const QStringList acceptRinging = { kShell, u"telecom"_s, u"accept-ringing-call"_s };
        const CommandResult accept = co_await runAdb(*adb, acceptRinging);
        if (!accept.isError()) {
            const CommandResult key = co_await runAdb(*adb, keyEvent(u"KEYCODE_CALL"_s));
            if (key.succeeded())
                co_return true;
        }
    }
    co_await sendAt(backend, u"ATA"_s);
    co_return true;
}

QCoro::Task<bool> LocalHardwareService::endHardwareCall()
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    bool result = false;
    if (const std::optional<QString> adb = co_await getAdbPath())
        result = co_await endCallOverAdb(*adb);

    co_await _sendWindowsBluetoothHangup();
    result = true;
    const QStringList hangUpCommands { u"AT+CHUP"_s, u"ATH"_s, u"AT+CHLD=1"_s };
    for (const QString &command : hangUpCommands)
        co_await sendAt(backend, command);
    co_return result;
}

QCoro::Task<bool> LocalHardwareService::_sendWindowsBluetoothHangup()
{
    if (testModeOn())
        co_return false;
    WinNativeAudio::dropCall();
    if (!_backend->startHangupKeySequence()) {
        debugLog(u"Windows Bluetooth hangup error"_s,
            u"the hang-up key sequence could not be started"_s);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> LocalHardwareService::sendHardwareDtmf(QString digit)
{
    if (testModeOn())
        co_return true;
    if (!bridge::isDtmfDigit(digit))
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        QString key = u"KEYCODE_"_s + digit;
        if (digit == u"#")
            key = u"KEYCODE_POUND"_s;
        else if (digit == u"*")
            key = u"KEYCODE_STAR"_s;
        const CommandResult result = co_await runAdb(*adb, keyEvent(key));
        if (!result.isError())
            co_return result.exitCode == 0;
    }
    co_await sendAt(backend, u"AT+VTS="_s + digit + u';');
    co_return true;
}

QCoro::Task<bool> LocalHardwareService::toggleHold(bool hold)
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    WinNativeAudio::toggleHold();
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        const CommandResult result = co_await runAdb(*adb, keyEvent(u"KEYCODE_MEDIA_PAUSE"_s));
        if (!result.isError())
            co_return result.exitCode == 0;
    }
    co_await sendAt(backend, u"AT+CHLD="_s + (hold ? u'2' : u'1'));
    co_return true;
}

QCoro::Task<bool> LocalHardwareService::toggleMute(bool mute)
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    WinNativeAudio::toggleMute();
    co_await sendAt(backend, u"AT+CMUT="_s + (mute ? u'1' : u'0'));
    if (const std::optional<QString> adb = co_await getAdbPath())
        co_await runAdb(*adb, keyEvent(u"KEYCODE_VOLUME_MUTE"_s));
    co_return true;
}

void LocalHardwareService::adjustVolume(bool up)
{
    if (testModeOn())
        return;
    if (up)
        WinNativeAudio::volumeUp();
    else
        WinNativeAudio::volumeDown();
}

QCoro::Task<bool> LocalHardwareService::sendQuickSms(QString message, QString phone,
    std::optional<QString> attachmentPath, QString channel, std::optional<qint64> leadId)
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<BridgeApi> api = _api;
    if (!api)
        co_return false;
    const QVariantMap reply
        = co_await api->sendSms(leadId, message, phone.trimmed(), channel, attachmentPath);
    const QVariant success = reply.value(u"success"_s);
    co_return success.typeId() == QMetaType::Bool &&success.toBool();
}

} // namespace tavro
