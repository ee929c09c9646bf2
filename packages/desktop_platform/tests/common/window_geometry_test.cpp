#include "desktop_platform/common/window_geometry.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(scaledForDpi({-10, -3, 100, 100}, 120), (WindowRect{-12, -3, 125, 125}));
}

}  // namespace
}  // namespace desktop_platform
