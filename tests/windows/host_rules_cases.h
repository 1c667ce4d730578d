/*
 * Three tables of cases that both test programs walk through: a frame scaled for a DPI, a split
 * UTF-16 command line converted into UTF-8 arguments, and the AppsUseLightTheme registry value
 * mapped to a dark-mode setting. Each case holds a name that is printed on failure, its input and
 * the expected result. Every table is built fresh by a function that returns a vector, and nothing
 * is shared between them, so callers may take them in any order.
 */
#pragma once

// Cases of the Windows host's rules, shared by the Linux test and the test that runs the Win32
// conversion under wine, so both sides are held to the same table.

#include "win32_rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavro::host::cases {

struct FrameCase {
    const char *name;
    // 0 means no DPI was reported; the table expects it to scale like 96.
    unsigned dpi;
    rules::Frame expected; // of the host's origin (10, 10) and size 1280 x 720
};

inline std::vector<FrameCase> frameCases()
{
    // Each expected value is the logical value times dpi / 96, truncated. At 168 dpi, 10 * 168 /
    // 96 = 17.5 gives 17, while 1280 * 1.75 = 2240 comes out whole.
    return {
        { "96 dpi keeps logical units", 96, { 10, 10, 1280, 720 } },
        { "144 dpi (150 %)", 144, { 15, 15, 1920, 1080 } },
        { "120 dpi (125 %)", 120, { 12, 12, 1600, 900 } },
        { "168 dpi truncates 17.5", 168, { 17, 17, 2240, 1260 } },
        { "192 dpi (200 %)", 192, { 20, 20, 2560, 1440 } },
        { "no dpi reported", 0, { 10, 10, 1280, 720 } },
    };
}

struct ArgumentCase {
    const char *name;
    std::vector<std::u16string> commandLine; // as split, program path first
    std::vector<std::string> expected;
};

inline std::u16string units(std::initializer_list<char16_t> list)
{
    return std::u16string(list);
}

inline std::vector<ArgumentCase> argumentCases()
{
    // Exactly kMaxArgumentLength units: the longest argument that is kept whole.
    const std::u16string capped(rules::kMaxArgumentLength, u'x');
    // A surrogate pair that the cap cuts in half.
    std::u16string cutPair(rules::kMaxArgumentLength - 1, u'y');
    // kMaxArgumentLength - 1 'y' units, then a two-unit emoji, so the cap keeps only its high
    // surrogate; the case expects the whole argument to become empty.
    cutPair += u"\U0001F600";
    // The program path is always dropped. An argument with invalid UTF-16 becomes empty but keeps
    // its place, so the arguments after it keep their positions.
    return {
        { "no command line", {}, {} },
        { "program path only", { u"C:\\Program Files\\TAVRO\\pc.exe" }, {} },
        { "plain arguments", { u"pc.exe", u"--verbose", u"two words" },
            { "--verbose", "two words" } },
        { "non-ASCII text", { u"pc.exe", u"C:\\Users\\José", u"Zürich 東京", u"\U0001F600" },
            { "C:\\Users\\Jos\xc3\xa9", "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac",
                "\xf0\x9f\x98\x80" } },
        { "unpaired high surrogate", { u"pc.exe", units({ u'a', 0xD800, u'b' }), u"next" },
            { "", "next" } },
        { "unpaired low surrogate at the end", { u"pc.exe", units({ u'a', 0xDC00 }) }, { "" } },
        { "surrogates reversed", { u"pc.exe", units({ 0xDC00, 0xD800 }) }, { "" } },
        { "empty argument", { u"pc.exe", u"", u"x" }, { "", "x" } },
        { "longest argument kept whole", { u"pc.exe", capped },
            { std::string(capped.size(), 'x') } },
        { "longer argument capped", { u"pc.exe", capped + u"zzz" },
            { std::string(rules::kMaxArgumentLength, 'x') } },
        { "cap cutting a surrogate pair", { u"pc.exe", cutPair }, { "" } },
    };
}

struct ThemeCase {
    const char *name;
    // Absent means the registry read failed. An absent expected value means the dark-mode setting
    // is left unchanged.
    std::optional<std::uint32_t> appsUseLightTheme;
    std::optional<std::uint32_t> expected;
};

inline std::vector<ThemeCase> themeCases()
{
    // Only 0 turns dark mode on (1); 1 and every other value, such as 2 or all bits set, give 0.
    return {
        { "dark apps", 0u, 1u },
        { "light apps", 1u, 0u },
        { "unexpected value", 2u, 0u },
        { "all bits set", 0xFFFFFFFFu, 0u },
        { "read failed: unchanged", std::nullopt, std::nullopt },
    };
}

} // namespace tavro::host::cases
