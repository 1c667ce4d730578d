/*
 * Pure helpers behind the Win32 host: DPI scaling, strict UTF-16 to UTF-8 conversion, the module's
 * argument list and the dark-mode value.
 */
#include "win32_rules.h"

#include <algorithm>

namespace tavro::host::rules {

double scaleFactor(unsigned dpi)
{
    // A DPI of 0 counts as kBaseDpi, so the factor is 1; twice kBaseDpi gives 2.
    return double(dpi == 0 ? kBaseDpi : dpi) / double(kBaseDpi);
}

Frame scaleFrame(int x, int y, int width, int height, unsigned dpi)
{
    const double factor = scaleFactor(dpi);
    const auto scaled = [factor](int value) {
        // The cast truncates toward zero: 3 at a factor of 1.25 gives 3.
        return static_cast<int>(value * factor);
    };
    return { scaled(x), scaled(y), scaled(width), scaled(height) };
}

std::optional<std::string> utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t code = text[i];
        // A high surrogate must be followed by a low one; a lone surrogate refuses the whole text.
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return std::nullopt;
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0
            // 9F 98 80.
            code = 0x10000 + ((code - 0xD800) << 10) + (std::uint32_t(text[++i]) - 0xDC00);
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code < 0x80) {
            out.push_back(char(code));
        } else if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::vector<std::string> entryPointArguments(
    const std::vector<std::u16string> &commandLine, Utf16ToUtf8 convert)
{
    std::vector<std::string> arguments;
    // Index 0, the program path, is skipped; each argument is cut to kMaxArgumentLength UTF-16
    // units, and one that fails to convert stays as an empty string so positions keep.
    for (std::size_t i = 1; i < commandLine.size(); ++i) {
        const std::u16string_view argument = commandLine[i];
        std::optional<std::string> converted
            = convert(argument.substr(0, std::min(argument.size(), kMaxArgumentLength)));
        arguments.push_back(converted ? std::move(*converted) : std::string());
    }
    return arguments;
}

std::optional<std::uint32_t> immersiveDarkMode(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    // A light-theme value of 0 gives 1, any other value gives 0.
    return *appsUseLightTheme == 0 ? 1u : 0u;
}

} // namespace tavro::host::rules
