/*
 * Places top-level windows at sizes scaled to a monitor's DPI and matches their title bar to the
 * user's light or dark setting. Logical sizes go through scaledForDpi with the DPI dpiOf reads for
 * one monitor and end in SetWindowPos, which leaves stacking order and activation alone. Windows
 * come in as void* and are cast to HWND here, so callers need no Windows header.
 */
#include "desktop_platform/win/window_frame.h"

#include "desktop_platform/win/registry.h"
#include "desktop_platform/win/win32.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace desktop_platform {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;

// RECT holds edges where WindowRect holds a size: left 1920 and right 3840 become x 1920 and width
// 1920.
WindowRect fromRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

unsigned dpiOf(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
    // 96 DPI is 100 % scaling on Windows, so a failed query means unscaled sizes.
    if (!monitor || GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK || dpiX == 0) return 96;
    return dpiX;
}

WindowSize scaled(WindowSize size, unsigned dpi) {
    const WindowRect r = scaledForDpi({0, 0, size.width, size.height}, dpi);
    return {r.width, r.height};
}

void setFrame(void* window, const WindowRect& r) {
    SetWindowPos(static_cast<HWND>(window), nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::optional<bool> systemWantsDarkTitleBar() {
    const auto light =
        readUserDword(L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme");
    if (!light) return std::nullopt;
    return *light == 0;
}

void applyTitleBarTheme(void* window) {
    const std::optional<bool> dark = systemWantsDarkTitleBar();
    if (!dark || !window) return;
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(static_cast<HWND>(window), kImmersiveDarkMode, &value, sizeof(value));
}

unsigned dpiNearest(int x, int y) { return dpiOf(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST)); }

WindowRect placeAtMonitorScale(void* window, const WindowRect& logical) {
    const WindowRect rect = scaledForDpi(logical, dpiNearest(logical.x, logical.y));
    SetWindowPos(static_cast<HWND>(window), nullptr, rect.x, rect.y, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return rect;
}

WindowRect placeFirst(void* window) {
    POINT pointer{0, 0};
    GetCursorPos(&pointer);
    HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
    // GetMonitorInfoW fails unless cbSize is set first.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    const unsigned dpi = dpiOf(monitor);
    const WindowSize usual = scaled({kMainWindowLogical.width, kMainWindowLogical.height}, dpi);
    // Without a work area there is nothing to centre in, so the fixed logical rectangle is used,
    // at the DPI nearest its own origin rather than the pointer's.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return placeAtMonitorScale(window, kMainWindowLogical);
    const WindowRect rect = firstPlacement(fromRect(info.rcWork), usual, scaled(kLeastWindowLogical, dpi));
    setFrame(window, rect);
    return rect;
}

}  // namespace desktop_platform
