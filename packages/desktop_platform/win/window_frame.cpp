#include "desktop_platform/win/window_frame.h"

#include "desktop_platform/win/registry.h"
#include "desktop_platform/win/win32.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

namespace desktop_platform {
namespace {

constexpr DWORD kImmersiveDarkMode = 20;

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

unsigned dpiNearest(int x, int y) {
    HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (!monitor || GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) != S_OK || dpiX == 0) return 96;
    return dpiX;
}

WindowRect placeAtMonitorScale(void* window, const WindowRect& logical) {
    const WindowRect rect = scaledForDpi(logical, dpiNearest(logical.x, logical.y));
    SetWindowPos(static_cast<HWND>(window), nullptr, rect.x, rect.y, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return rect;
}

}  // namespace desktop_platform
