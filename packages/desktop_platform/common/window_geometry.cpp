/*
 * Integer arithmetic that turns a default or saved window rectangle into one placed on a screen's
 * free room. Sizes are settled before positions: each is cut to the room and then raised to the
 * least size, so the least wins in a smaller room. Restoring prefers a room that holds the whole
 * rectangle, then the one sharing the largest area.
 */
#include "desktop_platform/common/window_geometry.h"

#include <algorithm>

namespace desktop_platform {
namespace {

bool contains(const WindowRect& outer, const WindowRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

long long sharedArea(const WindowRect& a, const WindowRect& b) {
    // A side of zero or less means no overlap; without the check below, two negative sides would
    // multiply to a positive area.
    const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// Moves `r` into `room` as far as it fits; the top left wins where it cannot.
WindowRect keptIn(WindowRect r, const WindowRect& room) {
    // std::clamp needs its low bound no higher than its high one, so the high bound is raised to
    // the room's edge when the window is wider than the room.
    r.x = std::clamp(r.x, room.x, std::max(room.x, room.x + room.width - r.width));
    r.y = std::clamp(r.y, room.y, std::max(room.y, room.y + room.height - r.height));
    return r;
}

}  // namespace

WindowRect scaledForDpi(const WindowRect& logical, unsigned dpi) {
    const double scale = dpi / 96.0;
    auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

WindowRect firstPlacement(const WindowRect& work, WindowSize usual, WindowSize least) {
    WindowRect placed{0, 0, std::max(std::min(usual.width, work.width), least.width),
                      std::max(std::min(usual.height, work.height), least.height)};
    // Centred as a rectangle's centre is: the middle pixel, rounded down on both.
    placed.x = work.x + (work.width - placed.width) / 2;
    placed.y = work.y + (work.height - placed.height) / 2;
    // An oversized window gets a negative offset from the centring: 800 - 960 halves to -80, which
    // this brings back to the room's edge.
    placed.x = std::max(placed.x, work.x);
    placed.y = std::max(placed.y, work.y);
    return placed;
}

std::optional<WindowRect> restoredPlacement(const WindowRect& saved, const std::vector<WindowRect>& rooms, WindowSize least) {
    if (rooms.empty() || saved.width < least.width || saved.height < least.height) return std::nullopt;
    const WindowRect* best = &rooms.front();
    // Below zero, so the first room is accepted even without overlap; the strict comparison then
    // keeps the earlier room on a tie.
    long long most = -1;
    for (const WindowRect& room : rooms) {
        if (contains(room, saved)) return saved;
        const long long area = sharedArea(room, saved);
        if (area > most) {
            most = area;
            best = &room;
        }
    }
    WindowRect placed = saved;
    placed.width = std::max(std::min(saved.width, best->width), least.width);
    placed.height = std::max(std::min(saved.height, best->height), least.height);
    return keptIn(placed, *best);
}

}  // namespace desktop_platform
