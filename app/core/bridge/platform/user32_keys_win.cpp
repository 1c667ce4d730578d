#include "core/bridge/platform/user32_keys.h"

#ifdef _WIN32

#include <type_traits>
#include <windows.h>

namespace tavro::user32 {

namespace {

// The native signature: no result; virtual-key code, scan code, flags, extra information.
using KeybdEvent = void WINAPI(BYTE, BYTE, DWORD, ULONG_PTR);
static_assert(std::is_same_v<KeybdEvent, decltype(::keybd_event)>,
    "keybd_event must be called with the signature user32 exports");

// The library is opened and the function looked up at every use; nothing is kept.
class Library {
public:
    explicit Library(const wchar_t *name) : _name(name), _module(LoadLibraryW(name))
    {
        if (!_module) {
            _error = "could not be loaded (error " + std::to_string(GetLastError()) + ")";
            return;
        }
        // GetProcAddress hands out a generic function pointer; it is retyped through
        // void (*)(), never cast straight to another function type.
        _keybdEvent = reinterpret_cast<KeybdEvent *>(
            reinterpret_cast<void (*)()>(GetProcAddress(_module, "keybd_event")));
        if (!_keybdEvent)
            _error = "has no keybd_event";
    }
    ~Library()
    {
        if (_module)
            FreeLibrary(_module);
    }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    std::string error() const
    {
        if (_error.empty())
            return {};
        std::string name;
        for (const wchar_t *c = _name; *c; ++c)
            name.push_back(*c < 0x80 ? char(*c) : '?');
        return name + " " + _error;
    }
    KeybdEvent *keybdEvent() const { return _keybdEvent; }

private:
    const wchar_t *_name;
    HMODULE _module;
    KeybdEvent *_keybdEvent = nullptr;
    std::string _error;
};

} // namespace

std::string probeKeybdEvent(const wchar_t *library)
{
    return Library(library).error();
}

std::string pressKey(std::uint8_t virtualKey, const wchar_t *library)
{
    const Library user32(library);
    if (KeybdEvent *keybdEvent = user32.keybdEvent()) {
        keybdEvent(virtualKey, 0, 0, 0);
        keybdEvent(virtualKey, 0, KEYEVENTF_KEYUP, 0);
        return {};
    }
    return user32.error();
}

} // namespace tavro::user32

#endif // _WIN32
