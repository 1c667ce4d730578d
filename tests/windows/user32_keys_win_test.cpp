// The user32 key route under wine: keybd_event is found in user32 and sends the key down, then
// up; a missing library or function is a reason in words, never a crash.

#include "core/bridge/platform/user32_keys.h"
#include "win_check.h"

#include <vector>
#include <windows.h>

using namespace tavro;

namespace {

// One keystroke as the low-level hook sees it: the virtual key code, whether it was a release, and
// whether the system marked it injected.
struct KeyEvent {
    DWORD code;
    bool up;
    bool injected;
};

std::vector<KeyEvent> gEvents;

// Records every keyboard event before passing it on; only HC_ACTION calls carry a KBDLLHOOKSTRUCT.
LRESULT CALLBACK keyboardHook(int code, WPARAM wparam, LPARAM lparam)
{
    if (code == HC_ACTION) {
        const auto *key = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lparam);
        gEvents.push_back({ key->vkCode, wparam == WM_KEYUP || wparam == WM_SYSKEYUP,
            (key->flags & LLKHF_INJECTED) != 0 });
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Low-level hooks are called only while this thread pumps messages, so this pumps until the count
// is reached or 3 s pass, waiting in 20 ms slices.
void pumpUntil(std::size_t events)
{
    const ULONGLONG deadline = GetTickCount64() + 3000;
    while (gEvents.size() < events && GetTickCount64() < deadline) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void keysReachTheSystem()
{
    // Empty text means keybd_event was found in the default user32.
    WIN_CHECK(user32::probeKeybdEvent().empty());
    const HHOOK hook
        = SetWindowsHookExW(WH_KEYBOARD_LL, keyboardHook, GetModuleHandleW(nullptr), 0);
    WIN_CHECK(hook != nullptr);
    if (!hook)
        return;
    // Each press is a down then an up, so two keys give four events in order.
    WIN_CHECK(user32::pressKey(179).empty()); // media play/pause
    WIN_CHECK(user32::pressKey(175).empty()); // volume up
    pumpUntil(4);
    UnhookWindowsHookEx(hook);
    WIN_CHECK_DETAIL(gEvents.size() == 4, std::to_string(gEvents.size()) + " key events");
    if (gEvents.size() != 4)
        return;
    WIN_CHECK(gEvents[0].code == 179 && !gEvents[0].up);
    WIN_CHECK(gEvents[1].code == 179 && gEvents[1].up);
    WIN_CHECK(gEvents[2].code == 175 && !gEvents[2].up);
    WIN_CHECK(gEvents[3].code == 175 && gEvents[3].up);
    // Events from keybd_event carry the injected flag, which sets them apart from real keystrokes.
    for (const KeyEvent &event : gEvents)
        WIN_CHECK(event.injected);
}

void missingPieces()
{
    // Failures come back as text, not as a crash. pressKey with the same missing library must
    // return the same text as the probe, so there is one reason to show.
    const std::string noLibrary = user32::probeKeybdEvent(L"no_such_user32.dll");
    WIN_CHECK_DETAIL(
        noLibrary.rfind("no_such_user32.dll could not be loaded (error ", 0) == 0, noLibrary);
    WIN_CHECK_DETAIL(user32::pressKey(27, L"no_such_user32.dll") == noLibrary, noLibrary);
    const std::string noFunction = user32::probeKeybdEvent(L"kernel32.dll");
    // kernel32 loads, but the probe finds no keybd_event in it.
    WIN_CHECK_DETAIL(noFunction == "kernel32.dll has no keybd_event", noFunction);
    WIN_CHECK(user32::pressKey(27, L"kernel32.dll") == noFunction);
}

} // namespace

int main()
{
    keysReachTheSystem();
    missingPieces();
    return tavro::wincheck::finish("user32_keys_win_test");
}
