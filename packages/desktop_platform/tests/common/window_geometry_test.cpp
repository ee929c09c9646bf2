/*
 * Pins down the window arithmetic with worked rectangles: scaling by DPI, the first placement, and
 * the return to a saved place after the screens have changed. No real window or monitor is
 * involved, so rooms with negative origins can be tried anywhere.
 */
#include "desktop_platform/common/window_geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace desktop_platform {
namespace {

TEST(WindowGeometry, ScalesTheLogicalRectangleByTheMonitorsDpiTruncated) {
    struct Case {
        unsigned dpi;
        WindowRect expected;
    };
    const Case cases[] = {
        {96, {10, 10, 1280, 720}},   {120, {12, 12, 1600, 900}},  {144, {15, 15, 1920, 1080}},
        {168, {17, 17, 2240, 1260}}, {192, {20, 20, 2560, 1440}}, {72, {7, 7, 960, 540}},
        {97, {10, 10, 1293, 727}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scaledForDpi(kMainWindowLogical, c.dpi), c.expected) << c.dpi << " DPI";
    }
}

TEST(WindowGeometry, NegativeOriginsTruncateTowardZero) {
    // -3 * 1.25 is -3.75 and gives -3, where rounding down would give -4.
    EXPECT_EQ(scaledForDpi({-10, -3, 100, 100}, 120), (WindowRect{-12, -3, 125, 125}));
}

// In physical pixels, as Windows places a frame: the usual and least sizes at 150 %.
TEST(WindowGeometry, TheFirstWindowFitsItsMonitorCentredAndALaterOneComesBackOnTheMonitorsThereAre) {
    const WindowSize usual{1920, 1080};
    const WindowSize least{960, 750};
    struct First {
        WindowRect work;
        WindowRect placed;
    };
    // The first case centres: (2560 - 1920) / 2 is 320 and (1400 - 1080) / 2 is 160. In the last
    // the room is under the least size, so the window keeps 960 by 750 and overhangs right and
    // bottom.
    const First firsts[] = {
        {{0, 0, 2560, 1400}, {320, 160, 1920, 1080}},
        {{0, 0, 1920, 1032}, {0, 0, 1920, 1032}},
        {{-1350, 48, 1350, 852}, {-1350, 48, 1350, 852}},
        {{0, 0, 800, 600}, {0, 0, 960, 750}},
    };
    for (const First& c : firsts) EXPECT_EQ(firstPlacement(c.work, usual, least), c.placed) << c.work.width;

    const WindowRect main{0, 0, 2560, 1400};
    const WindowRect leftOfIt{-1350, 48, 1350, 852};
    struct Later {
        const char* name;
        WindowRect saved;
        std::vector<WindowRect> rooms;
        std::optional<WindowRect> placed;
    };
    // The window across two monitors shares 1000 by 760 pixels with the main one and 200 by 760
    // with the other, so it moves to x = 0 on the main one.
    const Later laters[] = {
        {"where it was", {-1300, 60, 1200, 760}, {main, leftOfIt}, WindowRect{-1300, 60, 1200, 760}},
        {"across two monitors: onto the one it covers most", {-200, 100, 1200, 760}, {main, leftOfIt}, WindowRect{0, 100, 1200, 760}},
        {"its monitor is gone", {-1300, 60, 1200, 760}, {main}, WindowRect{0, 60, 1200, 760}},
        {"larger than the monitor now", {0, 0, 2400, 1300}, {{0, 0, 1920, 1032}}, WindowRect{0, 0, 1920, 1032}},
        {"under the least size", {0, 0, 900, 700}, {main}, std::nullopt},
        {"no monitor", {0, 0, 1200, 760}, {}, std::nullopt},
    };
    for (const Later& c : laters) EXPECT_EQ(restoredPlacement(c.saved, c.rooms, least), c.placed) << c.name;
}

}  // namespace
}  // namespace desktop_platform
