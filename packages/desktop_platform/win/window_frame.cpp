#include "desktop_platform/win/window_frame.h"

#include "desktop_platform/win/registry.h"
#include "desktop_platform/win/win32.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace desktop_platform {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;

WindowRect fromRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

unsigned dpiOf(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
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

std::vector<WindowRect> monitorWorkAreas() {
    std::vector<WindowRect> areas;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            MONITORINFO info{};
            info.cbSize = sizeof(info);
            if (GetMonitorInfoW(monitor, &info)) reinterpret_cast<std::vector<WindowRect>*>(data)->push_back(fromRect(info.rcWork));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&areas));
    return areas;
}

WindowRect placeFirst(void* window) {
    POINT pointer{0, 0};
    GetCursorPos(&pointer);
    HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    const unsigned dpi = dpiOf(monitor);
    const WindowSize usual = scaled({kMainWindowLogical.width, kMainWindowLogical.height}, dpi);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return placeAtMonitorScale(window, kMainWindowLogical);
    const WindowRect rect = firstPlacement(fromRect(info.rcWork), usual, scaled(kLeastWindowLogical, dpi));
    setFrame(window, rect);
    return rect;
}

std::optional<WindowRect> placeRestored(void* window, const WindowRect& saved) {
    const RECT asked{saved.x, saved.y, saved.x + saved.width, saved.y + saved.height};
    const unsigned dpi = dpiOf(MonitorFromRect(&asked, MONITOR_DEFAULTTONEAREST));
    const std::optional<WindowRect> rect = restoredPlacement(saved, monitorWorkAreas(), scaled(kLeastWindowLogical, dpi));
    if (rect) setFrame(window, *rect);
    return rect;
}

std::optional<WindowRect> normalFrame(void* window) {
    HWND handle = static_cast<HWND>(window);
    if (!handle) return std::nullopt;
    if (!IsIconic(handle) && !IsZoomed(handle)) {
        RECT r{};
        if (!GetWindowRect(handle, &r)) return std::nullopt;
        return fromRect(r);
    }
    // Minimised or maximised: the placement's normal rectangle, in workspace coordinates (those of
    // the primary monitor's free room), moved back to the screen's.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!GetWindowPlacement(handle, &placement)) return std::nullopt;
    WindowRect r = fromRect(placement.rcNormalPosition);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) {
        r.x += info.rcWork.left - info.rcMonitor.left;
        r.y += info.rcWork.top - info.rcMonitor.top;
    }
    return r;
}

}  // namespace desktop_platform
