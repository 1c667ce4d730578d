/*
 * Runs the host's top-level Win32 window. A static window procedure finds the Win32Window object
 * for each message and hands the message to the virtual messageHandler. The handler keeps a child
 * content window filling the client area, follows DPI changes and reapplies the dark title bar
 * when the DWM colors change. create scales the requested frame for the monitor's DPI and passes
 * the object itself to CreateWindowExW, so the handle is known from WM_NCCREATE on. The window
 * class is registered on the first create and unregistered once no Win32Window objects are left,
 * tracked in file-wide state shared by all instances.
 */
#include "win32_window.h"

#include "win32_proc_address.h"
#include "win32_rules.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace tavro::host::win32 {

namespace {

constexpr wchar_t kClassName[] = L"TAVRO_DESKTOP_HOST_WINDOW";
// Looked up in the executable's own resources, through GetModuleHandleW(nullptr), when the class
// is registered.
constexpr WORD kIconResource = 101;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kUseImmersiveDarkMode = 20;
constexpr wchar_t kPersonalizeKey[]
    = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Counts Win32Window objects from construction to destruction, not open windows. destroy
// unregisters the class only when this is zero, so only the destructor of the last object does it.
int gLiveWindows = 0;
// Set only when RegisterClassW succeeded, so a failed registration is tried again on the next
// create.
bool gClassRegistered = false;

// Windows 10 1607 and later scale the caption and frame of a per-monitor window themselves once
// asked; earlier systems lack the call, and the window simply keeps an unscaled frame.
void enableNonClientDpiScaling(HWND window)
{
    // Loaded just for the lookup and released again once the function has been called.
    const HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    if (const auto enable
        = procAddress<decltype(::EnableNonClientDpiScaling)>(user32, "EnableNonClientDpiScaling"))
        enable(window);
    FreeLibrary(user32);
}

} // namespace

Win32Window::Win32Window()
{
    ++gLiveWindows;
}

Win32Window::~Win32Window()
{
    --gLiveWindows;
    destroy();
}

const wchar_t *Win32Window::className()
{
    return kClassName;
}

int Win32Window::liveCount()
{
    return gLiveWindows;
}

bool Win32Window::classRegistered()
{
    return gClassRegistered;
}

void Win32Window::registerClass()
{
    if (gClassRegistered)
        return;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kClassName;
    gClassRegistered = RegisterClassW(&windowClass) != 0;
}

void Win32Window::unregisterClass()
{
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
    gClassRegistered = false;
}

UINT Win32Window::monitorDpi(HMONITOR monitor)
{
    // Tried in order: the monitor's effective DPI, then the system DPI from the screen's device
    // context, then 96. A zero at any step moves on to the next. For a monitor at 150 % scaling
    // the first step gives 144.
    UINT dpi = 0;
    if (const HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        UINT dpiY = 0;
        // Shcore has it from Windows 8.1 on; it is looked up so that the host still starts
        // where it is missing.
        if (const auto getDpi
            = procAddress<decltype(::GetDpiForMonitor)>(shcore, "GetDpiForMonitor"))
            if (FAILED(getDpi(monitor, MDT_EFFECTIVE_DPI, &dpi, &dpiY)))
                dpi = 0;
        FreeLibrary(shcore);
    }
    if (dpi == 0) {
        const HDC screen = GetDC(nullptr);
        dpi = UINT(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi == 0 ? rules::kBaseDpi : dpi;
}

bool Win32Window::create(const std::wstring &title, Point origin, Size size)
{
    // Any earlier window of this object is torn down first, so calling create again replaces it.
    destroy();
    registerClass();

    // The nearest monitor is taken when the origin lies on none, so an origin off every screen
    // still gets a DPI.
    const HMONITOR monitor
        = MonitorFromPoint(POINT { origin.x, origin.y }, MONITOR_DEFAULTTONEAREST);
    // At 144 DPI a logical 800x600 at (100, 100) becomes 1200x900 at (150, 150).
    const rules::Frame frame
        = rules::scaleFrame(origin.x, origin.y, size.width, size.height, monitorDpi(monitor));
    // Passing this as the creation parameter is what lets windowProc attach the object during
    // WM_NCCREATE.
    const HWND window = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, frame.x,
        frame.y, frame.width, frame.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    // _window was already set during WM_NCCREATE inside CreateWindowExW, so the theme reaches the
    // new window before the hook runs.
    applyTheme();
    return onCreate();
}

void Win32Window::destroy()
{
    // Runs even when no window exists. Called from the destructor it reaches this class's empty
    // onDestroy, since a virtual call made inside a destructor does not reach a derived class.
    onDestroy();
    _content = nullptr;
    if (_window) {
        // Messages of a window torn down on purpose no longer reach this object.
        SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
        // Because the user data was cleared just before, the WM_DESTROY from this call goes to
        // DefWindowProcW. An explicit destroy therefore never posts the quit message.
        DestroyWindow(_window);
        _window = nullptr;
    }
    if (gLiveWindows == 0)
        unregisterClass();
}

Win32Window *Win32Window::fromHandle(HWND window)
{
    return reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::windowProc(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // WM_NCCREATE carries the pointer given to CreateWindowExW, and storing it in the user data
    // lets every later message find the object. Messages arriving before it, or after destroy
    // cleared it, go straight to DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // EnableNonClientDpiScaling only takes effect while WM_NCCREATE is being handled, which is
        // why it is called here.
        enableNonClientDpiScaling(window);
        self->_window = window;
    } else if (Win32Window *self = fromHandle(window)) {
        return self->messageHandler(window, message, wparam, lparam);
    }
    // WM_NCCREATE has to reach DefWindowProcW as well, since its TRUE result lets creation
    // continue.
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::messageHandler(
    HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Cleared before destroy so that destroy does not call DestroyWindow on a window already
        // being destroyed. This path is reached only when the window was closed from outside
        // destroy.
        _window = nullptr;
        destroy();
        if (_quitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // lparam points to the rectangle Windows suggests for the new DPI. Taking it keeps the
        // window's logical size as it moves between monitors.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
            suggested->right - suggested->left, suggested->bottom - suggested->top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        // Before setChildContent there is no content to stretch over the new client area.
        if (_content) {
            const RECT area = clientArea();
            MoveWindow(_content, area.left, area.top, area.right - area.left,
                area.bottom - area.top, TRUE);
        }
        return 0;
    }
    // Not passed on to DefWindowProcW. Activation therefore puts the focus on the content, or
    // leaves the focus alone when there is no content.
    case WM_ACTIVATE:
        if (_content)
            SetFocus(_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTheme();
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::onCreate()
{
    return true;
}

void Win32Window::onDestroy() { }

void Win32Window::setChildContent(HWND content)
{
    _content = content;
    // A view created as a window of its own becomes a child, or it would float above the frame.
    const LONG_PTR style = GetWindowLongPtrW(content, GWL_STYLE);
    // WS_POPUP is removed because a window cannot be both a popup and a child.
    SetWindowLongPtrW(content, GWL_STYLE, (style & ~LONG_PTR(WS_POPUP)) | WS_CHILD);
    SetParent(content, _window);
    // Needs the window from create: with _window null, GetClientRect fails and the area stays all
    // zero.
    const RECT area = clientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

RECT Win32Window::clientArea() const
{
    RECT area {};
    GetClientRect(_window, &area);
    return area;
}

std::optional<DWORD> Win32Window::readAppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // RRF_RT_REG_DWORD accepts only a DWORD value. A missing key, a missing value or a value of
    // another type all give nothing.
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
            nullptr, &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

void Win32Window::applyTheme()
{
    // An AppsUseLightTheme of 0 gives 1 and a dark title bar, while 1 gives 0. An unreadable value
    // or a window not yet created leaves both DWM and _darkMode as they were.
    const std::optional<std::uint32_t> dark = rules::immersiveDarkMode(readAppsUseLightTheme());
    if (!dark || !_window)
        return;
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(_window, kUseImmersiveDarkMode, &value, sizeof(value));
    _darkMode = *dark;
}

} // namespace tavro::host::win32
