#pragma once

namespace desktop_platform {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// Where the main window opens, in logical pixels (96 DPI).
inline constexpr WindowRect kMainWindowLogical{10, 10, 1280, 720};

// The rectangle at a monitor's DPI: each value times DPI / 96, truncated toward zero.
// 144 DPI gives (15, 15, 1920, 1080); 120 DPI gives (12, 12, 1600, 900).
WindowRect scaledForDpi(const WindowRect& logical, unsigned dpi);

}  // namespace desktop_platform
