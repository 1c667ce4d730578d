#pragma once

// The arithmetic of the Windows host, kept free of windows.h so that it is built and tested on
// every platform: window placement for a monitor's DPI, the entry-point arguments, and the value
// of the dark title bar attribute.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::host::rules {

inline constexpr unsigned kBaseDpi = 96;

struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Frame &, const Frame &) = default;
};

// dpi / 96; a monitor that reports no DPI counts as 96.
double scaleFactor(unsigned dpi);
// Logical origin and size in physical pixels for a monitor of that DPI, each truncated.
Frame scaleFrame(int x, int y, int width, int height, unsigned dpi);

// Longest argument, in UTF-16 units, that is converted; the rest is cut off before conversion.
inline constexpr std::size_t kMaxArgumentLength = 32767;

// Strict UTF-16 to UTF-8: nothing for an unpaired surrogate.
std::optional<std::string> utf8FromUtf16(std::u16string_view text);

using Utf16ToUtf8 = std::optional<std::string> (*)(std::u16string_view);

// The module's arguments from the split command line: the program path dropped, each argument
// (capped at kMaxArgumentLength) converted to UTF-8, and one that cannot be converted left empty.
std::vector<std::string> entryPointArguments(
    const std::vector<std::u16string> &commandLine, Utf16ToUtf8 convert = utf8FromUtf16);

// DWMWA_USE_IMMERSIVE_DARK_MODE for the "AppsUseLightTheme" value: 1 when apps are dark (0),
// 0 for any other value, nothing (leave the window as it is) when the value could not be read.
std::optional<std::uint32_t> immersiveDarkMode(std::optional<std::uint32_t> appsUseLightTheme);

} // namespace tavro::host::rules
