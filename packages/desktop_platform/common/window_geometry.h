#pragma once

#include <optional>
#include <vector>

namespace desktop_platform {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct WindowSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Where the main window opens, in logical pixels (96 DPI).
inline constexpr WindowRect kMainWindowLogical{10, 10, 1280, 720};
// The least main window, in logical pixels.
inline constexpr WindowSize kLeastWindowLogical{640, 500};

// The rectangle at a monitor's DPI: each value times DPI / 96, truncated toward zero.
// 144 DPI gives (15, 15, 1920, 1080); 120 DPI gives (12, 12, 1600, 900).
WindowRect scaledForDpi(const WindowRect& logical, unsigned dpi);

// The first window on a screen whose free room is `work`: `usual`, at most the room and at least
// `least`, centred in it; a room smaller than the least keeps the top left (the title bar) on it.
WindowRect firstPlacement(const WindowRect& work, WindowSize usual, WindowSize least);

// Where a later start puts the window the user left at `saved`: there, when it still lies in one
// of the screens' free rooms; else moved onto the room it overlaps most (or the first) and no
// larger than it. None when no room is known or the saved size is under the least (a damaged
// record).
std::optional<WindowRect> restoredPlacement(const WindowRect& saved, const std::vector<WindowRect>& rooms, WindowSize least);

}  // namespace desktop_platform
