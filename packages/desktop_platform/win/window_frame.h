#pragma once

#include "desktop_platform/common/window_geometry.h"

#include <optional>

namespace desktop_platform {

// Whether the system asks for a dark title bar: AppsUseLightTheme 0 under the current user's
// personalization key. None when the value cannot be read (the title bar is left alone).
std::optional<bool> systemWantsDarkTitleBar();
// Sets the window's immersive dark mode after the system setting; called at creation and again
// on every colour change.
void applyTitleBarTheme(void* window);

// The DPI of the monitor nearest to a screen point (96 when it cannot be asked).
unsigned dpiNearest(int x, int y);
// Moves and sizes a top-level window to the rectangle at the DPI of the monitor nearest its
// logical origin; returns the rectangle used.
WindowRect placeAtMonitorScale(void* window, const WindowRect& logical);

// Places the first window on the monitor under the pointer: the usual size at that monitor's DPI,
// at most its free room and at least the least size, centred; returns the rectangle used.
WindowRect placeFirst(void* window);

}  // namespace desktop_platform
