#pragma once

// The top-level Win32 window of the host: plain Win32, no Qt, so that it builds with any Windows
// tool chain (and the cross compiler of the test run).

#include <optional>
#include <string>
#include <windows.h>

namespace tavro::host::win32 {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the window hidden, at a logical origin and size scaled for the DPI of the monitor
    // nearest the origin, then runs the create hook. False when either fails.
    bool create(const std::wstring &title, Point origin, Size size);
    // Runs the destroy hook and destroys the window if there still is one.
    void destroy();

    // Makes `content` the child that fills the client area and takes the focus.
    void setChildContent(HWND content);
    void setQuitOnClose(bool quit) { _quitOnClose = quit; }

    HWND handle() const { return _window; }
    HWND content() const { return _content; }
    RECT clientArea() const;
    // The dark title bar value last given to DWM; nothing while the theme could not be read.
    std::optional<DWORD> appliedDarkMode() const { return _darkMode; }

    static const wchar_t *className();
    static int liveCount();
    static bool classRegistered();
    // The "AppsUseLightTheme" value of the current user; nothing when it cannot be read.
    static std::optional<DWORD> readAppsUseLightTheme();
    // DPI of a monitor, 96 where the system cannot tell.
    static UINT monitorDpi(HMONITOR monitor);

protected:
    virtual LRESULT messageHandler(
        HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool onCreate();
    virtual void onDestroy();

private:
    static LRESULT CALLBACK windowProc(
        HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window *fromHandle(HWND window);
    static void registerClass();
    static void unregisterClass();
    void applyTheme();

    HWND _window = nullptr;
    HWND _content = nullptr;
    bool _quitOnClose = false;
    std::optional<DWORD> _darkMode;
};

} // namespace tavro::host::win32
