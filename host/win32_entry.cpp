/*
 * Holds the Win32 entry steps: console attachment, UTF-16 to UTF-8 argument conversion, the
 * executable's folder, the message loop and runHost, which joins them around a HostWindow. runHost
 * initializes COM before the window and engine start, then blocks in the given message loop until
 * the window's quit message ends it.
 */
#include "win32_entry.h"

#include "win32_host_window.h"
#include "win32_rules.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <shellapi.h>

namespace tavro::host::win32 {

namespace {

void createAndAttachConsole(const std::function<void()> &resyncEngineOutput)
{
    // Fails when the process already has a console; the streams then stay as they are.
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    if (resyncEngineOutput)
        resyncEngineOutput();
}

} // namespace

void attachConsole(const std::function<void()> &resyncEngineOutput)
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        createAndAttachConsole(resyncEngineOutput);
}

std::optional<std::string> utf8FromWide(std::u16string_view text)
{
    // A zero-length input would make the size query return 0, which would read as failure.
    if (text.empty())
        return std::string();
    const auto *wide = reinterpret_cast<const wchar_t *>(text.data());
    const int length = int(text.size());
    // The first call measures the UTF-8 size and the second fills a buffer of exactly that size; a
    // different second result counts as failure.
    const int size = WideCharToMultiByte(
        CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::nullopt;
    std::string utf8(std::size_t(size), '\0');
    if (WideCharToMultiByte(
            CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, utf8.data(), size, nullptr, nullptr)
        != size)
        return std::nullopt;
    return utf8;
}

std::vector<std::string> commandLineArguments(const wchar_t *commandLine)
{
    if (!commandLine)
        return {};
    int count = 0;
    wchar_t **split = CommandLineToArgvW(commandLine, &count);
    if (!split)
        return {};
    std::vector<std::u16string> parts;
    for (int i = 0; i < count; ++i)
        parts.emplace_back(reinterpret_cast<const char16_t *>(split[i]));
    // The array from CommandLineToArgvW is freed once each argument has been copied into a
    // u16string.
    LocalFree(split);
    return rules::entryPointArguments(parts, utf8FromWide);
}

std::wstring executableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    // GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so the
    // buffer doubles: a 300-character path first returns 260, then 300 from a 520 buffer, and is
    // cut to 300.
    while (true) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return L".";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

int runMessageLoop()
{
    MSG message;
    // GetMessageW answers -1 on an invalid call; that ends the loop as surely as the quit message.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return kExitSuccess;
}

int runHost(const EngineStarter &starter, const std::function<int()> &messageLoop)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::fromDataFolder(executableFolder() + L"\\data");
    project.arguments = commandLineArguments(GetCommandLineW());

    HostWindow window(std::move(project), starter);
    if (!window.create(L"pc", Point { 10, 10 }, Size { 1280, 720 }))
        return kExitFailure;
    window.setQuitOnClose(true);
    messageLoop();
    CoUninitialize();
    return kExitSuccess;
}

} // namespace tavro::host::win32
