#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace tavro {

// Media and volume key presses for whatever handles the workstation's media keys during a call.
// On Windows through user32 keybd_event, looked up at every call; elsewhere through the desktop's
// key tool (xdotool under X11, playerctl for the media keys) when one is present.
class WinNativeAudio {
public:
    static constexpr quint8 kEscape = 27;
    static constexpr quint8 kVolumeMute = 173;
    static constexpr quint8 kVolumeDown = 174;
    static constexpr quint8 kVolumeUp = 175;
    static constexpr quint8 kMediaStop = 178;
    static constexpr quint8 kMediaPlayPause = 179;

    static bool isKeybdEventAvailable();
    static void sendKey(quint8 code);
    static void dropCall();
    static void volumeUp();
    static void volumeDown();
    static void toggleHold();
    static void toggleMute();

    // Tests take the keys instead of the system: the sink receives every code sent and the probe
    // answers availability. Empty functions restore the system.
    static void setKeySinkForTests(
        std::function<void(quint8)> sink, std::function<bool()> probe = {});

    // The desktop key name (xdotool) and media-player verb (playerctl) standing in for a Windows
    // virtual-key code; empty when the desktop has none.
    static QString desktopKeyName(quint8 code);
    static QString mediaPlayerVerb(quint8 code);
};

} // namespace tavro
