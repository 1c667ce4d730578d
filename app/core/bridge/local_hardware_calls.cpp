// Call control of LocalHardwareService: dial, answer, hang up, in-call keys, quick messages and the
// incoming-call stream's publisher.

#include "core/base/debug_log.h"
#include "core/bridge/bridge_parsers.h"
#include "core/bridge/local_hardware_internal.h"
#include "core/bridge/local_hardware_service.h"
#include "core/bridge/win_native_audio.h"

namespace tavro {

using hardware_internal::runAdb;
using hardware_internal::sendAt;
using hardware_internal::testModeOn;

namespace {

const QString kShell = QStringLiteral("shell");
const QString kInput = QStringLiteral("input");
const QString kKeyEvent = QStringLiteral("keyevent");

// Every dial outcome reports success true; the mode field tells which route placed the call, and
// the caller's own mode is echoed when neither adb nor hands-free took it.
QVariantMap dialResult(const QString &mode, const QString &message)
{
    return { { QStringLiteral("success"), true }, { QStringLiteral("mode"), mode },
        { QStringLiteral("message"), message } };
}

// Arguments for "adb shell input keyevent <key>", with the key given as a number or a KEYCODE_
// name.
QStringList keyEvent(const QString &key)
{
    return { kShell, kInput, kKeyEvent, key };
}

// The adb hang-up sequence; stops at the first command that cannot be run at all.
QCoro::Task<bool> endCallOverAdb(QString adb)
{
    // Only the first three steps decide the result: step 0 counts on exit code 0 with no "error"
    // in its output in any case, and steps 1 and 2 count on exit code 0. Steps 3 and 4 run but
    // never change it.
    bool ended = false;
    const QString prefix = QStringLiteral("ADB endHardwareCall error");
    // Wakes the screen; nobody waits for it.
    if (!CommandRunner::create()->startDetached(adb, keyEvent(QStringLiteral("224")))) {
        debugLog(prefix, QStringLiteral("adb could not be started"));
        co_return ended;
    }
    const QList<QStringList> steps {
        { kShell, QStringLiteral("cmd"), QStringLiteral("telecom"), QStringLiteral("end-call") },
        { kShell, QStringLiteral("telecom"), QStringLiteral("end-call") },
        keyEvent(QStringLiteral("79")),
        keyEvent(QStringLiteral("6")),
        { kShell, QStringLiteral("service"), QStringLiteral("call"), QStringLiteral("phone"),
            QStringLiteral("5") },
    };
    // All steps run in order even after one has ended the call; only a command that could not be
    // run at all stops the loop and returns what ended held so far.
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
    const QString hudMessage = QStringLiteral(
        "In-Car Android Hands-Free Audio HUD active (Phone Link bypassed • No USB debugging "
        "required).");
    // The backend is copied before the first co_await, so the same backend stays alive for the
    // whole coroutine even if _backend is reassigned while it waits.
    const std::shared_ptr<HardwareBackend> backend = _backend;
    const QString dial = bridge::reduceToDialCharacters(number);
    // Nothing left to dial: an empty intent or a bare "ATD;" would make the phone guess.
    if (dial.isEmpty())
        co_return dialResult(mode, hudMessage);

    // Routes are tried in order: an adb CALL intent, then an AT dial over hands-free unless test
    // mode is on, and otherwise the caller's mode with the HUD message.
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        const QStringList intent = { kShell, QStringLiteral("am"), QStringLiteral("start"),
            QStringLiteral("-a"), QStringLiteral("android.intent.action.CALL"),
            QStringLiteral("-d"), bridge::telUri(dial) };
        const CommandResult result = co_await runAdb(*adb, intent);
        // adb can exit 0 while printing "Error" or "unauthorized", so the output is checked as
        // well; either word sends the call on to the hands-free route.
        if (result.succeeded() && !result.standardOutput.contains(QLatin1String("Error"))
            && !result.standardOutput.contains(QLatin1String("unauthorized"))) {
            co_return dialResult(QStringLiteral("usb"),
                QStringLiteral("Direct cellular call placed on phone SIM via USB Cable "
                               "(Phone Link bypassed • No USB debugging required)."));
        }
    }
    // The trailing semicolon of ATD asks the gateway for a voice call rather than a data call.
    if (!testModeOn() && co_await sendAt(backend, QStringLiteral("ATD") + dial + u';')) {
        co_return dialResult(QStringLiteral("bluetooth"),
            QStringLiteral("Direct cellular call placed via Bluetooth Hands-Free HFP "
                           "(Phone Link bypassed • No USB debugging required)."));
    }
    co_return dialResult(mode, hudMessage);
}

QCoro::Task<bool> LocalHardwareService::answerHardwareCall()
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        const QStringList acceptRinging
            = { kShell, QStringLiteral("telecom"), QStringLiteral("accept-ringing-call") };
        // The accept command only needs to run, not succeed; the answer counts only when the
        // KEYCODE_CALL key then succeeds. Otherwise ATA is sent.
        const CommandResult accept = co_await runAdb(*adb, acceptRinging);
        if (!accept.isError()) {
            const CommandResult key
                = co_await runAdb(*adb, keyEvent(QStringLiteral("KEYCODE_CALL")));
            if (key.succeeded())
                co_return true;
        }
    }
    // The outcome of ATA is ignored; once test mode is off, answerHardwareCall reports true on
    // every path.
    co_await sendAt(backend, QStringLiteral("ATA"));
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
    // From here on the method returns true, whatever adb or the Windows sequence did.
    result = true;
    // Three hang-up forms: AT+CHUP (hands-free hang-up), ATH (plain hang-up) and AT+CHLD=1
    // (release active calls). Each is sent in turn and none of their results is checked.
    const QStringList hangUpCommands { QStringLiteral("AT+CHUP"), QStringLiteral("ATH"),
        QStringLiteral("AT+CHLD=1") };
    for (const QString &command : hangUpCommands)
        co_await sendAt(backend, command);
    co_return result;
}

QCoro::Task<bool> LocalHardwareService::_sendWindowsBluetoothHangup()
{
    if (testModeOn())
        co_return false;
    // dropCall's outcome is not checked; only a key sequence that cannot be started gives false.
    WinNativeAudio::dropCall();
    if (!_backend->startHangupKeySequence()) {
        debugLog(QStringLiteral("Windows Bluetooth hangup error"),
            QStringLiteral("the hang-up key sequence could not be started"));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> LocalHardwareService::sendHardwareDtmf(QString digit)
{
    if (testModeOn())
        co_return true;
    // A character that is not a DTMF digit is dropped, yet still reported as sent.
    if (!bridge::isDtmfDigit(digit))
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        // For example "5" becomes KEYCODE_5, "#" becomes KEYCODE_POUND and "*" becomes
        // KEYCODE_STAR.
        QString key = QStringLiteral("KEYCODE_") + digit;
        if (digit == u"#")
            key = QStringLiteral("KEYCODE_POUND");
        else if (digit == u"*")
            key = QStringLiteral("KEYCODE_STAR");
        // A phone adb cannot reach (cable pulled, not authorised) may still be linked by
        // hands-free: a refused key, like a missing adb, moves on to the next route.
        const CommandResult result = co_await runAdb(*adb, keyEvent(key));
        if (result.succeeded())
            co_return true;
    }
    // The AT route sends, for example, "AT+VTS=5;" for the digit 5; its result is not checked.
    co_await sendAt(backend, QStringLiteral("AT+VTS=") + digit + u';');
    co_return true;
}

QCoro::Task<bool> LocalHardwareService::toggleHold(bool hold)
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    // The local audio toggle always runs first. The adb media-pause key ignores the hold argument;
    // only the AT fallback uses it.
    WinNativeAudio::toggleHold();
    if (const std::optional<QString> adb = co_await getAdbPath()) {
        const CommandResult result
            = co_await runAdb(*adb, keyEvent(QStringLiteral("KEYCODE_MEDIA_PAUSE")));
        if (result.succeeded())
            co_return true;
    }
    // hold true sends "AT+CHLD=2", false sends "AT+CHLD=1".
    co_await sendAt(backend, QStringLiteral("AT+CHLD=") + (hold ? u'2' : u'1'));
    co_return true;
}

QCoro::Task<bool> LocalHardwareService::toggleMute(bool mute)
{
    if (testModeOn())
        co_return true;
    const std::shared_ptr<HardwareBackend> backend = _backend;
    WinNativeAudio::toggleMute();
    // The AT command sets the wanted state; the key only toggles, so sent after a phone that took
    // the AT command it would undo the mute. It is the fallback for a phone without that link.
    const bool setOverAt
        = co_await sendAt(backend, QStringLiteral("AT+CMUT=") + (mute ? u'1' : u'0'));
    if (!setOverAt) {
        if (const std::optional<QString> adb = co_await getAdbPath())
            co_await runAdb(*adb, keyEvent(QStringLiteral("KEYCODE_VOLUME_MUTE")));
    }
    co_return true;
}

// Changes only the PC's local volume through WinNativeAudio; the phone is not told.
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
    // Without a BridgeApi no message can be sent, so the result is false.
    if (!api)
        co_return false;
    const QVariantMap reply
        = co_await api->sendSms(leadId, message, phone.trimmed(), channel, attachmentPath);
    const QVariant success = reply.value(QStringLiteral("success"));
    // Only a reply whose "success" is a real bool true counts; a string "true" or the number 1
    // gives false.
    co_return success.typeId() == QMetaType::Bool &&success.toBool();
}

} // namespace tavro
