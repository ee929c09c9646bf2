/*
 * Checks the arithmetic that turns elapsed time into a place on a timeline, and the values
 * DesktopPlaybackState derives from it. Elapsed time is first mapped to a position in the cycle,
 * and that position then selects a sample. Looping timelines wrap without end, while a single run
 * stops at its end sample. The state tests add the limits: no timeline, an empty one, and an index
 * beyond the data.
 */
#include "features/playback/domain/desktop_playback_state.h"
#include "features/playback/domain/playback_timing.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

using foundation::Micros;
using route_core::PlaybackRepeat;
using route_core::Timeline;
using route_core::TimelineSample;

Micros s(double seconds) { return Micros(static_cast<long long>(seconds * 1e6)); }

// Samples every second from 0 to `last` seconds, and for once an end sample at `cycle`.
Timeline timeline(PlaybackRepeat repeat, int last, double cycle) {
    std::vector<TimelineSample> samples;
    // The latitude equals the sample's number, so a test can tell from a position which sample was
    // chosen.
    for (int i = 0; i <= last; ++i) samples.push_back(TimelineSample{}.withOffset(s(i)).withLatLng(i, 0));
    if (repeat == PlaybackRepeat::once) samples.push_back(TimelineSample{}.withOffset(s(cycle)));
    return Timeline(samples, repeat, s(cycle), 100);
}

TEST(PlaybackTiming, IndexIsTheLastSampleAtOrBeforeThePosition) {
    // The cycle lasts 100 seconds and the last sample is at 99, so 99.2 still selects sample 99
    // and 100 wraps to 0. An elapsed 250 gives position 50, and -0.5 wraps backwards to 99.5.
    const Timeline t = timeline(PlaybackRepeat::loop, 99, 100);
    struct Case {
        double elapsed;
        std::size_t index;
        double position;
    } cases[] = {{0, 0, 0},        {0.999, 0, 0.999}, {1, 1, 1},       {250, 50, 50},
                 {99.2, 99, 99.2}, {100, 0, 0},       {-0.5, 99, 99.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(cyclePosition(t, s(c.elapsed)), s(c.position));
        EXPECT_EQ(sampleIndexAt(t, cyclePosition(t, s(c.elapsed))), c.index);
    }
}

TEST(PlaybackTiming, OnceEndsAtTheEndSampleAndRepeatsNeverEnd) {
    // Samples 0 to 599 plus the end sample make 601, so index 600 is the last, and later times
    // stay on it.
    const Timeline once = timeline(PlaybackRepeat::once, 599, 600);
    EXPECT_FALSE(reachedEnd(once, s(599.9)));
    EXPECT_TRUE(reachedEnd(once, s(600)));
    EXPECT_EQ(sampleIndexAt(once, s(10000)), 600u);
    EXPECT_FALSE(reachedEnd(timeline(PlaybackRepeat::loop, 9, 10), s(1e6)));
}

TEST(PlaybackTiming, NextCycleCountsFromWhereTheChildStarted) {
    const Timeline t = timeline(PlaybackRepeat::loop, 4, 5);
    // A child started at the run's start whose tool came up late ends after the cycle's end;
    // the next cycle is still the second one.
    EXPECT_EQ(nextCycleStart(t, s(0)), s(5));
    EXPECT_EQ(nextCycleStart(t, s(7)), s(10));
    // A time exactly on a boundary belongs to the cycle that begins there, so the next start after
    // 10 is 15, not 10.
    EXPECT_EQ(nextCycleStart(t, s(10)), s(15));
}

TEST(DesktopPlaybackState, DerivedValuesClampAndHandleEmptyTimelines) {
    DesktopPlaybackState state;
    EXPECT_FALSE(state.sample());
    EXPECT_EQ(state.doneMeters(), 0);
    EXPECT_EQ(state.cycleElapsed(), Micros(0));

    // A timeline without samples must give no sample, just as having no timeline does.
    state.timeline = Timeline({}, PlaybackRepeat::once, Micros(0), 0);
    state.cumulativeMeters = {0.0};
    EXPECT_FALSE(state.sample());
    EXPECT_EQ(state.doneMeters(), 0);

    state.timeline = timeline(PlaybackRepeat::loop, 99, 100);
    state.cumulativeMeters = {0.0, 10.0, 20.0};
    // The index lies beyond both lists, and each clamps to its own last entry: sample 99 and 20
    // metres.
    state.index = 500;
    state.elapsed = s(250);
    EXPECT_EQ(state.sample()->lat, 99);
    EXPECT_EQ(state.doneMeters(), 20.0);
    EXPECT_EQ(state.cycleElapsed(), s(50));
    state.timeline = timeline(PlaybackRepeat::once, 599, 600);
    // The same 250 seconds wrapped to 50 in the 100 second loop, but within a single run of 600
    // seconds they count in full.
    EXPECT_EQ(state.cycleElapsed(), s(250));
}

TEST(DesktopPlaybackState, DetoursCompareByIdentity) {
    DesktopPlaybackState a;
    DesktopPlaybackState b;
    a.detour = std::make_shared<route_core::DetouredRoute>();
    b.detour = std::make_shared<route_core::DetouredRoute>();
    // Both detours hold default content, yet the states differ because the shared pointers are
    // compared, not what they point to.
    EXPECT_NE(a, b);
    b.detour = a.detour;
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace vepra
