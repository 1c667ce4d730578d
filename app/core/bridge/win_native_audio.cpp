#include "core/bridge/win_native_audio.h"

#include "core/bridge/command_runner.h"
#include "core/base/debug_log.h"

#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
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

#ifdef Q_OS_WIN
using KeybdEvent = void(WINAPI *)(BYTE, BYTE, DWORD, ULONG_PTR);

// The library is opened and the function looked up at every call, nothing kept.
struct User32 {
    HMODULE module = LoadLibraryW(L"user32.dll");
    KeybdEvent keybdEvent
        = module ? reinterpret_cast<KeybdEvent>(GetProcAddress(module, "keybd_event")) : nullptr;
    ~User32()
    {
        if (module)
            FreeLibrary(module);
    }
    QString error() const
    {
        if (!module)
            return u"user32.dll could not be loaded (error %1)"_s.arg(GetLastError());
        if (!keybdEvent)
            return u"keybd_event not found in user32.dll"_s;
        return QString();
    }
};
#else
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
    const User32 user32;
    if (!user32.error().isEmpty()) {
        debugLog(u"WinNativeAudio probe error"_s, user32.error());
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
    const User32 user32;
    if (!user32.error().isEmpty()) {
        debugLog(u"WinNativeAudio sendKey error"_s, user32.error());
        return;
    }
    user32.keybdEvent(code, 0, 0, 0);
    user32.keybdEvent(code, 0, KEYEVENTF_KEYUP, 0);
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
