// The host's argument conversion as Windows does it (CommandLineToArgvW, WideCharToMultiByte with
// WC_ERR_INVALID_CHARS), held to the same table as the portable rules, plus the placement rules.

#include "host_rules_cases.h"
#include "win32_entry.h"
#include "win_check.h"

using namespace tavro::host;

namespace {

// Prints a list as bracketed items for failure messages. Items over 40 bytes are cut to 40 bytes
// plus "..." so the capped-length cases stay readable.
std::string show(const std::vector<std::string> &list)
{
    std::string text;
    for (const std::string &item : list)
        text += "[" + (item.size() > 40 ? item.substr(0, 40) + "..." : item) + "]";
    return text;
}

void argumentTable()
{
    for (const cases::ArgumentCase &c : cases::argumentCases()) {
        // The two-argument call converts with win32::utf8FromWide and the one-argument call uses
        // the portable conversion; both must give the same expected list.
        const std::vector<std::string> windows
            = rules::entryPointArguments(c.commandLine, win32::utf8FromWide);
        WIN_CHECK_DETAIL(windows == c.expected, std::string(c.name) + ": " + show(windows));
        const std::vector<std::string> portable = rules::entryPointArguments(c.commandLine);
        WIN_CHECK_DETAIL(portable == c.expected, std::string(c.name) + ": " + show(portable));
    }
}

void commandLines()
{
    // A null command line and one holding only the program path both give no arguments.
    WIN_CHECK(win32::commandLineArguments(nullptr).empty());
    WIN_CHECK(win32::commandLineArguments(L"C:\\pc.exe").empty());
    // The system splits off the quoted program path, which is then dropped. Quoted text with
    // spaces stays one argument, and the é and the two CJK characters come out as UTF-8.
    const std::vector<std::string> split
        = win32::commandLineArguments(L"\"C:\\Program Files\\pc.exe\" --lead 42 "
                                      L"\"C:\\Users\\Jos\u00e9\\file one.m4a\" \u6771\u4eac");
    const std::vector<std::string> expected
        = { "--lead", "42", "C:\\Users\\Jos\xc3\xa9\\file one.m4a", "\xe6\x9d\xb1\xe4\xba\xac" };
    WIN_CHECK_DETAIL(split == expected, show(split));
    // An unpaired surrogate in the real command line still gives its place, empty.
    const wchar_t broken[] = { L'p', L'c', L' ', L'a', wchar_t(0xD800), L' ', L'b', 0 };
    const std::vector<std::string> withBroken = win32::commandLineArguments(broken);
    WIN_CHECK_DETAIL((withBroken == std::vector<std::string> { "", "b" }), show(withBroken));
}

void frames()
{
    // Every frame case scales the host origin and size that the table assumes, (10, 10) and 1280 x
    // 720.
    for (const cases::FrameCase &c : cases::frameCases())
        WIN_CHECK_DETAIL(rules::scaleFrame(10, 10, 1280, 720, c.dpi) == c.expected, c.name);
    for (const cases::ThemeCase &c : cases::themeCases())
        WIN_CHECK_DETAIL(rules::immersiveDarkMode(c.appsUseLightTheme) == c.expected, c.name);
}

} // namespace

int main()
{
    argumentTable();
    commandLines();
    frames();
    return tavro::wincheck::finish("host_rules_win_test");
}
