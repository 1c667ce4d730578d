#pragma once

// The user32 key route of WinNativeAudio in plain C++, so its Win32 side builds with any Windows
// tool chain and is tested on its own. Defined on Windows only.

#include <cstdint>
#include <string>

namespace tavro::user32 {

// Opens the library and looks up keybd_event, sending nothing: an empty text when both work,
// else the reason. Nothing is kept between calls.
std::string probeKeybdEvent(const wchar_t *library = L"user32.dll");

// Presses and releases a virtual key through keybd_event: (code, 0, 0, 0), then
// (code, 0, KEYEVENTF_KEYUP, 0). An empty text when sent, else the reason nothing was.
std::string pressKey(std::uint8_t virtualKey, const wchar_t *library = L"user32.dll");

} // namespace tavro::user32
