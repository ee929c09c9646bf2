#pragma once

#include "desktop_platform/common/window_geometry.h"

#include <optional>
#include <vector>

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

// The free room (work area) of every monitor there is, in physical pixels.
std::vector<WindowRect> monitorWorkAreas();
// Places the first window on the monitor under the pointer: the usual size at that monitor's DPI,
// at most its free room and at least the least size, centred; returns the rectangle used.
WindowRect placeFirst(void* window);
// Puts a window back where a later start finds it was left (`saved`, in physical pixels), kept on
// the monitors there are now; returns the rectangle used, or none when it was not placed.
std::optional<WindowRect> placeRestored(void* window, const WindowRect& saved);
// The frame a window has when neither minimised nor maximised, in screen pixels; none when it
// cannot be asked.
std::optional<WindowRect> normalFrame(void* window);

}  // namespace desktop_platform
