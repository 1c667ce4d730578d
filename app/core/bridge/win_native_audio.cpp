#include "core/bridge/win_native_audio.h"

#include "core/bridge/command_runner.h"
#include "core/base/debug_log.h"

#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "core/bridge/platform/user32_keys.h"
#endif

namespace tavro {

using namespace Qt::StringLiterals;

namespace {

struct TestHooks {
    std::function<void(quint8)> sink;
    std::function<bool()> probe;
};

TestHooks &hooks()
{
    static TestHooks h;
    return h;
}

#ifndef Q_OS_WIN
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

QString xdotool()
{
    return hasDisplay() ? QStandardPaths::findExecutable(u"xdotool"_s) : QString();
}

QString playerctl()
{
    return QStandardPaths::findExecutable(u"playerctl"_s);
}
#endif

} // namespace

QString WinNativeAudio::desktopKeyName(quint8 code)
{
    switch (code) {
    case kEscape:
        return u"Escape"_s;
    case kVolumeMute:
        return u"XF86AudioMute"_s;
    case kVolumeDown:
        return u"XF86AudioLowerVolume"_s;
    case kVolumeUp:
        return u"XF86AudioRaiseVolume"_s;
    case kMediaStop:
        return u"XF86AudioStop"_s;
    case kMediaPlayPause:
        return u"XF86AudioPlay"_s;
    default:
        return QString();
    }
}

QString WinNativeAudio::mediaPlayerVerb(quint8 code)
{
    switch (code) {
    case kMediaStop:
        return u"stop"_s;
    case kMediaPlayPause:
        return u"play-pause"_s;
    default:
        return QString();
    }
}

bool WinNativeAudio::isKeybdEventAvailable()
{
    if (hooks().probe)
        return hooks().probe();
#ifdef Q_OS_WIN
    const std::string error = user32::probeKeybdEvent();
    if (!error.empty()) {
        debugLog(u"WinNativeAudio probe error"_s, QString::fromStdString(error));
        return false;
    }
    return true;
#else
    if (!xdotool().isEmpty() || !playerctl().isEmpty())
        return true;
    debugLog(u"WinNativeAudio probe error"_s,
        u"no desktop key tool (xdotool on a display, or playerctl) found"_s);
    return false;
#endif
}

void WinNativeAudio::sendKey(quint8 code)
{
    if (hooks().sink) {
        hooks().sink(code);
        return;
    }
#ifdef Q_OS_WIN
    const std::string error = user32::pressKey(code);
    if (!error.empty())
        debugLog(u"WinNativeAudio sendKey error"_s, QString::fromStdString(error));
#else
    // The key tools finish on their own within milliseconds; nobody waits for them, as nobody
    // waits for keybd_event.
    const QString keyName = desktopKeyName(code);
    const QString xdo = xdotool();
    if (!xdo.isEmpty() && !keyName.isEmpty()) {
        if (!CommandRunner::create()->startDetached(xdo, { u"key"_s, keyName }))
            debugLog(u"WinNativeAudio sendKey error"_s, u"xdotool did not start"_s);
        return;
    }
    const QString verb = mediaPlayerVerb(code);
    const QString player = playerctl();
    if (!player.isEmpty() && !verb.isEmpty()) {
        if (!CommandRunner::create()->startDetached(player, { verb }))
            debugLog(u"WinNativeAudio sendKey error"_s, u"playerctl did not start"_s);
        return;
    }
    debugLog(u"WinNativeAudio sendKey error"_s, u"no desktop key tool for key %1"_s.arg(code));
#endif
}

void WinNativeAudio::dropCall()
{
    sendKey(kEscape);
    sendKey(kMediaStop);
    sendKey(kMediaPlayPause);
}

void WinNativeAudio::volumeUp()
{
    sendKey(kVolumeUp);
}

void WinNativeAudio::volumeDown()
{
    sendKey(kVolumeDown);
}

void WinNativeAudio::toggleHold()
{
    sendKey(kMediaPlayPause);
}

void WinNativeAudio::toggleMute()
{
    sendKey(kVolumeMute);
}

void WinNativeAudio::setKeySinkForTests(
    std::function<void(quint8)> sink, std::function<bool()> probe)
{
    hooks().sink = std::move(sink);
    hooks().probe = std::move(probe);
}

} // namespace tavro
