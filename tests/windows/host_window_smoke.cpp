// The Win32 host end to end under wine, with a stand-in engine whose view is a plain window:
// runHost creates the window "pc" for the monitor's DPI, adopts the view as its content, shows
// itself with the first frame, follows WM_DPICHANGED, WM_SIZE, WM_ACTIVATE, WM_FONTCHANGE and the
// theme, and ends with exit code 0 after WM_CLOSE.
//
//   host_window_smoke.exe run <expected dpi> [more arguments]   full run, exit code 0
//   host_window_smoke.exe no-view                               view missing, exit code 1

#include "win32_entry.h"
#include "win32_host_window.h"
#include "win32_rules.h"
#include "win_check.h"

#include <cstdlib>
#include <objbase.h>
#include <string>
#include <utility>

using namespace tavro::host;
using namespace tavro::host::win32;

namespace {

// A private message and its answer: the host must pass this message to the view's
// handleTopLevelMessage and return what it answers, which the script checks.
constexpr UINT kEngineMessage = WM_APP + 7;
constexpr LRESULT kEngineAnswer = 4242;
// The per-user registry key whose AppsUseLightTheme value checkTheme writes and deletes to drive
// the host's theme.
constexpr wchar_t kPersonalizeKey[]
    = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Written by the view, the starter and the timer callbacks while runHost runs, and read back in
// main after it returns.
bool gViewDestroyed = false;
bool gScriptRan = false;
// 96 unless main's second argument names another DPI.
unsigned gExpectedDpi = 96;
EngineProject gProject;
int gRequestedWidth = 0;
int gRequestedHeight = 0;

std::string rectText(const RECT &r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " "
        + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

class StandInView;
// Points at the live view while it exists; the timer callbacks reach the view through it, and the
// destructor clears it.
StandInView *gView = nullptr;

class StandInView final : public EngineView {
public:
    // Registers itself in gView at once. In no-view mode _window stays null, and main then expects
    // kExitFailure.
    StandInView(int width, int height, bool withView)
    {
        gView = this;
        if (withView) {
            // Created as a window of its own, as an engine creates its view; the host adopts it.
            _window = CreateWindowExW(0, L"STATIC", L"view", WS_POPUP, 0, 0, width, height, nullptr,
                nullptr, GetModuleHandleW(nullptr), nullptr);
        }
    }
    // Destroys the view window if one was created, and records the destruction for main to check
    // after runHost returns.
    ~StandInView() override
    {
        if (_window)
            DestroyWindow(_window);
        gViewDestroyed = true;
        gView = nullptr;
    }

    bool hasEngine() const override { return true; }
    HWND viewWindow() const override { return _window; }
    // Answers only kEngineMessage and returns no answer for every other message.
    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM) override
    {
        if (message == kEngineMessage)
            return kEngineAnswer;
        return std::nullopt;
    }
    // Keeps the callback until renderFrame runs it.
    void setNextFrameCallback(std::function<void()> callback) override
    {
        _nextFrame = std::move(callback);
    }
    void forceRedraw() override;
    void reloadSystemFonts() override { ++fontReloads; }
    void registerPlugins() override { ++pluginRegistrations; }

    // std::exchange clears the stored callback before calling it, so each callback runs at most
    // once, even if it stores a new one.
    void renderFrame()
    {
        if (auto callback = std::exchange(_nextFrame, nullptr))
            callback();
    }

    HWND _window = nullptr;
    std::function<void()> _nextFrame;
    int fontReloads = 0;
    int pluginRegistrations = 0;
};

// The host window is the view window's root ancestor once the view is adopted; null while there is
// no view or no view window.
HWND topLevel()
{
    return gView && gView->_window ? GetAncestor(gView->_window, GA_ROOT) : nullptr;
}

// Reads the Win32Window pointer that the checks expect in the window's GWLP_USERDATA slot.
Win32Window *hostOf(HWND window)
{
    return reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Writes the DWORD value, or deletes it when absent, to mimic a theme switch or an unreadable
// setting.
void setAppsUseLightTheme(std::optional<DWORD> value)
{
    if (value)
        RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD,
            &*value, sizeof(DWORD));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
}

// Icon 101 must load and be set on the class, the class must redraw on horizontal and vertical
// resizes and carry the host's class name, and the manifest (type 24, id 1) must hold the listed
// settings and id.
void checkResources(HWND window)
{
    WIN_CHECK(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)) != nullptr);
    WIN_CHECK(GetClassLongPtrW(window, GCLP_HICON) != 0);
    WIN_CHECK((GetClassLongPtrW(window, GCL_STYLE) & (CS_HREDRAW | CS_VREDRAW))
        == (CS_HREDRAW | CS_VREDRAW));
    wchar_t className[128] = {};
    GetClassNameW(window, className, 128);
    WIN_CHECK(std::wstring(className) == Win32Window::className());

    const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    WIN_CHECK(resource != nullptr);
    if (resource) {
        // Resource data is not zero-terminated, so SizeofResource bounds the text.
        const char *text = static_cast<const char *>(LockResource(LoadResource(nullptr, resource)));
        const std::string manifest(text, SizeofResource(nullptr, resource));
        WIN_CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos);
        WIN_CHECK(manifest.find("uiAccess=\"false\"") != std::string::npos);
        WIN_CHECK(manifest.find(">PerMonitorV2<") != std::string::npos);
        WIN_CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
    }
    // The manifest took effect: the process is per-monitor DPI aware.
    WIN_CHECK(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext())
        == DPI_AWARENESS_PER_MONITOR_AWARE);
}

// Each WM_DWMCOLORIZATIONCOLORCHANGED makes the host read the value again: 1 gives dark mode 0, a
// deleted value leaves the last setting in place, and 0 gives 1 again.
void checkTheme(HWND window)
{
    Win32Window *host = hostOf(window);
    WIN_CHECK(host && host->appliedDarkMode() == std::optional<DWORD>(1)); // set up dark
    setAppsUseLightTheme(1);
    SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    WIN_CHECK(host->appliedDarkMode() == std::optional<DWORD>(0));
    setAppsUseLightTheme(std::nullopt);
    // Once the value is deleted, the read reports absent: the failed-read case of the theme table.
    WIN_CHECK(!Win32Window::readAppsUseLightTheme());
    SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    WIN_CHECK(host->appliedDarkMode() == std::optional<DWORD>(0)); // unreadable: unchanged
    setAppsUseLightTheme(0);
    SendMessageW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    WIN_CHECK(host->appliedDarkMode() == std::optional<DWORD>(1));
}

// Compares only sizes, since each client rectangle is in its own window's coordinates.
void checkContentFillsClient(HWND window, const char *when)
{
    RECT client {};
    RECT content {};
    GetClientRect(window, &client);
    GetClientRect(gView->_window, &content);
    WIN_CHECK_DETAIL(client.right - client.left == content.right - content.left
            && client.bottom - client.top == content.bottom - content.top,
        std::string(when) + ": client " + rectText(client) + ", content " + rectText(content));
}

// Runs once, 50 ms after the first frame, inside runHost's message loop. It checks the shown
// window, then drives a DPI change, a resize, activation, the engine message, a font change and
// theme changes, and ends with WM_CLOSE.
void CALLBACK runScript(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    gScriptRan = true;
    const HWND window = topLevel();
    WIN_CHECK(window != nullptr);
    // With no window nothing can be checked, so quitting the loop ends the run at once.
    if (!window) {
        PostQuitMessage(0);
        return;
    }
    WIN_CHECK(IsWindowVisible(window));
    // 16 characters is room enough for "pc"; a longer title would be cut and fail the comparison.
    wchar_t title[16] = {};
    GetWindowTextW(window, title, 16);
    WIN_CHECK(std::wstring(title) == L"pc");
    WIN_CHECK((GetWindowLongPtrW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);

    // Created for the monitor's DPI: origin (10, 10) and 1280 x 720 logical units.
    const UINT dpi
        = Win32Window::monitorDpi(MonitorFromPoint(POINT { 10, 10 }, MONITOR_DEFAULTTONEAREST));
    WIN_CHECK_DETAIL(dpi == gExpectedDpi, "monitor dpi " + std::to_string(dpi));
    // At 144 dpi this gives origin (15, 15) and 1920 x 1080, as in the frame table.
    const rules::Frame expected = rules::scaleFrame(10, 10, 1280, 720, dpi);
    RECT frame {};
    GetWindowRect(window, &frame);
    WIN_CHECK_DETAIL(frame.left == expected.x && frame.top == expected.y
            && frame.right - frame.left == expected.width
            && frame.bottom - frame.top == expected.height,
        "window " + rectText(frame));
    checkContentFillsClient(window, "at creation");
    // The view, created as a popup, must now be a visible child of the host window.
    WIN_CHECK((GetWindowLongPtrW(gView->_window, GWL_STYLE) & WS_CHILD) != 0);
    WIN_CHECK(IsWindowVisible(gView->_window));

    // Dragged to a monitor of another DPI: the suggested rectangle is taken as it is.
    RECT suggested { 100, 60, 100 + 1400, 60 + 800 };
    WIN_CHECK(SendMessageW(
                  window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested))
        == 0);
    GetWindowRect(window, &frame);
    WIN_CHECK_DETAIL(EqualRect(&frame, &suggested), "after WM_DPICHANGED " + rectText(frame));
    checkContentFillsClient(window, "after WM_DPICHANGED");

    // A resize from outside must also resize the view to fill the client area.
    SetWindowPos(window, nullptr, 0, 0, 900, 500, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    checkContentFillsClient(window, "after a resize");

    // Focus is put on the host window first, so the check shows that activation hands it on to the
    // view.
    SetFocus(window);
    WIN_CHECK(SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0) == 0);
    WIN_CHECK(GetFocus() == gView->_window);

    WIN_CHECK(SendMessageW(window, kEngineMessage, 0, 0) == kEngineAnswer);
    // After one font change, fonts are reloaded once, while plugins stay registered once.
    SendMessageW(window, WM_FONTCHANGE, 0, 0);
    WIN_CHECK(gView->fontReloads == 1);
    WIN_CHECK(gView->pluginRegistrations == 1);

    checkTheme(window);
    checkResources(window);

    // COM was started on this thread, in the single-threaded apartment.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WIN_CHECK(again == S_FALSE);
    if (SUCCEEDED(again))
        CoUninitialize();

    // Posted, not sent, so the script returns before the host handles the close and runHost's loop
    // ends.
    PostMessageW(window, WM_CLOSE, 0, 0);
}

// Runs 50 ms after forceRedraw. The host window must still be hidden; running the stored callback
// stands for the first frame, and the script is queued 50 ms later.
void CALLBACK firstFrame(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    // The view may already be gone if the run ended early.
    if (!gView)
        return;
    WIN_CHECK(!IsWindowVisible(topLevel())); // nothing shows before the first frame
    gView->renderFrame();
    SetTimer(nullptr, 0, 50, runScript);
}

void StandInView::forceRedraw()
{
    // The view shows itself inside the still hidden frame; the frame arrives later, from the
    // loop, as a real engine's would.
    ShowWindow(_window, SW_SHOW);
    // A thread timer, so it fires from whichever message loop runs on this thread.
    SetTimer(nullptr, 0, 50, firstFrame);
}

// Fires only if runHost's loop is still running after 20 s: it records a failure and quits the
// loop so the test does not hang.
void CALLBACK watchdog(HWND, UINT, UINT_PTR, DWORD)
{
    // !"..." is always false, so the check fails with the string as its message.
    WIN_CHECK(!"the script finished within 20 s");
    PostQuitMessage(0);
}

} // namespace

int main(int argc, char **argv)
{
    // The mode defaults to run; a second argument sets the DPI the monitor must report.
    const std::string mode = argc > 1 ? argv[1] : "run";
    if (argc > 2)
        gExpectedDpi = unsigned(std::atoi(argv[2]));
    attachConsole({});
    std::printf("smoke: %s\n", mode.c_str());
    std::fflush(stdout);

    const bool withView = mode != "no-view";
    const auto starter = [withView](const EngineProject &project, int width, int height) {
        gProject = project;
        gRequestedWidth = width;
        gRequestedHeight = height;
        return std::make_unique<StandInView>(width, height, withView);
    };
    SetTimer(nullptr, 0, 20000, watchdog);
    const int code = runHost(starter);
    std::printf("smoke: runHost returned %d\n", code);

    // In both modes, after runHost the view is destroyed, no host window lives and the class is
    // unregistered.
    WIN_CHECK(gViewDestroyed);
    WIN_CHECK(Win32Window::liveCount() == 0);
    WIN_CHECK(!Win32Window::classRegistered());
    const std::wstring folder = executableFolder();
    // The engine's files are expected in a data folder beside the executable.
    WIN_CHECK(gProject.dataFolder == folder + L"\\data");
    WIN_CHECK(gProject.modulePath == folder + L"\\data\\app.dll");
    WIN_CHECK(gProject.icuDataPath == folder + L"\\data\\icudtl.dat");
    if (withView) {
        WIN_CHECK(gScriptRan);
        WIN_CHECK(code == kExitSuccess);
        // The view was asked for the client area's physical size.
        const rules::Frame expected = rules::scaleFrame(10, 10, 1280, 720, gExpectedDpi);
        // The size must be positive and smaller than the whole frame, because the client area
        // excludes the borders and caption.
        WIN_CHECK_DETAIL(gRequestedWidth > 0 && gRequestedWidth < expected.width
                && gRequestedHeight > 0 && gRequestedHeight < expected.height,
            std::to_string(gRequestedWidth) + "x" + std::to_string(gRequestedHeight));
        // The module's arguments: everything after the program path, in UTF-8.
        std::vector<std::string> expectedArguments;
        // Starts from argv[1], so the mode and DPI are included; arguments[2] is therefore
        // argv[3], which the runner must pass as "Zürich".
        for (int i = 1; i < argc; ++i)
            expectedArguments.emplace_back(argv[i]);
        WIN_CHECK(gProject.arguments.size() == expectedArguments.size());
        WIN_CHECK(gProject.arguments.size() >= 3 && gProject.arguments[2] == "Z\xc3\xbcrich");
    } else {
        WIN_CHECK(!gScriptRan);
        WIN_CHECK(code == kExitFailure);
    }
    // With any failure the exit code is finish's, 10 plus the count; otherwise it is runHost's own
    // code, 0 or 1 by mode.
    if (tavro::wincheck::failures() != 0)
        return tavro::wincheck::finish("host_window_smoke");
    tavro::wincheck::finish("host_window_smoke");
    return code;
}
