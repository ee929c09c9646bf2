#include "route_core/core/errors.h"
#include "route_core/geo/geo_path.h"
#include "route_core/geo/geodesy.h"
#include "route_core/timeline/timeline_generator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace route_core {
namespace {

GeoPoint pt(double lat, double lng) {
    GeoPoint p;
    p.lat = lat;
    p.lng = lng;
    return p;
}

// A point `metres` east of the origin along the equator.
GeoPoint east(double metres) { return destination(pt(0, 0), 90, metres); }

GeoRoute straightRoute(double metres) {
    GeoRoute r;
    r.name = QStringLiteral("Straight");
    r.points = {east(0), east(metres / 2), east(metres)};
    return r;
}

TEST(TimelineGenerator, OnceAtCarSpeedEndsWithAnEndSample) {
    const GeoRoute route = straightRoute(1000);
    const Timeline t = TimelineGenerator().generate(route, TimelineOptions{SpeedProfile::car(), PlaybackRepeat::once});
    ASSERT_EQ(t.samples().size(), 73u);
    EXPECT_EQ(t.cycleDuration(), Micros(72'000'000));
    EXPECT_NEAR(t.cycleDistanceMeters(), 1000, 1e-6);
    for (int n = 0; n < 72; ++n) {
        EXPECT_EQ(t.samples()[n].offset, Micros(n * 1'000'000LL));
        EXPECT_DOUBLE_EQ(t.samples()[n].speed, 50 / 3.6);
    }
    const TimelineSample& end = t.samples().back();
    EXPECT_EQ(end.offset, Micros(72'000'000));
    EXPECT_EQ(end.speed, 0);
    EXPECT_NEAR(distanceBetween(pt(end.lat, end.lng), route.points.back()), 0, 1e-6);
}

}  // namespace
}  // namespace route_core
