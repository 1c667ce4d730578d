#pragma once

#include <QFont>
#include <QIcon>
#include <QString>

namespace tavro {

// The icons the screens use. Each maps to a Material Icons code point and to a plain text glyph
// that any font can draw, used when the icon font is not installed.
enum class Icon {
    Desktop,
    Visibility,
    VisibilityOff,
    Lock,
    LockReset,
    Email,
    Phone,
    PhoneInTalk,
    CallEnd,
    PhoneDisabled,
    Smartphone,
    Car,
    Person,
    Logout,
    Search,
    Refresh,
    CheckCircle,
    Error,
    Info,
    Warning,
    Close,
    Calendar,
    Alarm,
    Bluetooth,
    BluetoothDisabled,
    Usb,
    Mic,
    MicOff,
    Dialpad,
    Send,
    PlayArrow,
    AttachFile,
    Notifications,
    Message,
    Add,
    Delete,
    Edit,
    Dashboard,
    History,
    Queue,
    Schedule,
    Contacts,
    Pin,
    Tag,
};

// The Material icon font, found among the system fonts (fontconfig) or at the Debian package path.
// When it is absent every icon is drawn as its text glyph in the ordinary font, so a screen never
// shows an empty box.
class IconFont {
public:
    static bool available();
    static QString family();
    static QFont font(int pixelSize);
    // The text to draw for the icon in font(): its code point, or the fallback glyph.
    static QString glyph(Icon icon);
    static QString glyph(Icon icon, bool fontAvailable);
    static QString fallbackGlyph(Icon icon);
    // The icon rendered into a QIcon (for line-edit actions, menus and tool buttons).
    static QIcon icon(Icon icon, const QColor &colour, int pixelSize = 20);
    // Loads the font; called by every accessor, cheap after the first call.
    static void ensureLoaded();
};

} // namespace tavro
