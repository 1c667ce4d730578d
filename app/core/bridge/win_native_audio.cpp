/*
 * Sends media and volume key presses to the desktop, or to test hooks when those are set. sendKey
 * checks the sink hook first. On Windows it then goes through user32; elsewhere it starts xdotool
 * with a key name when a display and xdotool exist, else playerctl with a verb, and logs when
 * neither fits. isKeybdEventAvailable follows the same order: the probe hook, then the user32
 * probe or the presence of either tool. The hooks live in one function-local static that every
 * call shares.
 */
#include "core/bridge/win_native_audio.h"

#include "core/base/debug_log.h"
#include "core/bridge/command_runner.h"

#include <QStandardPaths>

#ifdef Q_OS_WIN
#include "core/bridge/platform/user32_keys.h"
#endif

namespace tavro {

namespace {

// Set by setKeySinkForTests. An empty function leaves the system path in use for that half.
struct TestHooks {
    std::function<void(quint8)> sink;
    std::function<bool()> probe;
};

// Constructed on first use and shared by sendKey, the availability probe and the test setter.
TestHooks &hooks()
{
    static TestHooks h;
    return h;
}

#ifndef Q_OS_WIN
// An unset or empty DISPLAY counts as no display.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Empty without a display even when xdotool is installed, which makes sendKey fall through to
// playerctl.
QString xdotool()
{
    return hasDisplay() ? QStandardPaths::findExecutable(QStringLiteral("xdotool")) : QString();
}

QString playerctl()
{
    return QStandardPaths::findExecutable(QStringLiteral("playerctl"));
}
#endif

} // namespace

// A code without a mapping gives an empty name, and sendKey then skips xdotool for it.
QString WinNativeAudio::desktopKeyName(quint8 code)
{
    switch (code) {
    case kEscape:
        return QStringLiteral("Escape");
    case kVolumeMute:
        return QStringLiteral("XF86AudioMute");
    case kVolumeDown:
        return QStringLiteral("XF86AudioLowerVolume");
    case kVolumeUp:
        return QStringLiteral("XF86AudioRaiseVolume");
    case kMediaStop:
        return QStringLiteral("XF86AudioStop");
    case kMediaPlayPause:
        return QStringLiteral("XF86AudioPlay");
    default:
        return QString();
    }
}

// Only the two media keys have a verb. Without xdotool, Escape and the volume keys end in the "no
// desktop key tool" log.
QString WinNativeAudio::mediaPlayerVerb(quint8 code)
{
    switch (code) {
    case kMediaStop:
        return QStringLiteral("stop");
    case kMediaPlayPause:
        return QStringLiteral("play-pause");
    default:
        return QString();
    }
}

bool WinNativeAudio::isKeybdEventAvailable()
{
    // A set probe answers alone and the system is not checked.
    if (hooks().probe)
        return hooks().probe();
#ifdef Q_OS_WIN
    const std::string error = user32::probeKeybdEvent();
    if (!error.empty()) {
        debugLog(QStringLiteral("WinNativeAudio probe error"), QString::fromStdString(error));
        return false;
    }
    return true;
#else
    // Either tool counts, although playerctl alone carries only the two media keys.
    if (!xdotool().isEmpty() || !playerctl().isEmpty())
        return true;
    debugLog(QStringLiteral("WinNativeAudio probe error"),
        QStringLiteral("no desktop key tool (xdotool on a display, or playerctl) found"));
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
        debugLog(QStringLiteral("WinNativeAudio sendKey error"), QString::fromStdString(error));
#else
    // The key tools finish on their own within milliseconds; nobody waits for them, as nobody
    // waits for keybd_event.
    const QString keyName = desktopKeyName(code);
    const QString xdo = xdotool();
    if (!xdo.isEmpty() && !keyName.isEmpty()) {
        // Once xdotool is chosen the function returns whether or not it started, so playerctl is
        // never tried as a second attempt.
        if (!CommandRunner::create()->startDetached(xdo, { QStringLiteral("key"), keyName }))
            debugLog(QStringLiteral("WinNativeAudio sendKey error"),
                QStringLiteral("xdotool did not start"));
        return;
    }
    // Reached when there is no display, no xdotool, or no key name for the code.
    const QString verb = mediaPlayerVerb(code);
    const QString player = playerctl();
    if (!player.isEmpty() && !verb.isEmpty()) {
        if (!CommandRunner::create()->startDetached(player, { verb }))
            debugLog(QStringLiteral("WinNativeAudio sendKey error"),
                QStringLiteral("playerctl did not start"));
        return;
    }
    debugLog(QStringLiteral("WinNativeAudio sendKey error"),
        QStringLiteral("no desktop key tool for key %1").arg(code));
#endif
}

// Three separate presses in this order. With only playerctl available, Escape logs an error and
// the two media keys still go out.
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

// Both hooks are replaced together, so leaving out the probe also clears any probe set earlier.
void WinNativeAudio::setKeySinkForTests(
    std::function<void(quint8)> sink, std::function<bool()> probe)
{
    hooks().sink = std::move(sink);
    hooks().probe = std::move(probe);
}

} // namespace tavro
