/*
 * Checks that TimelineSamples gives back exactly the samples it was built from, and that replacing
 * one sample leaves the rest alone. Small helpers build plain vectors, which serve both as input
 * and as the expected values. The first test reads each stored case back by conversion, index,
 * iterator and search. The second keeps a plain vector in step with the stored samples and
 * compares the two after edits, after changing a copy and after a refused edit.
 */
#include "foundation/core/errors.h"
#include "route_core/foundation_names.h"
#include "route_core/timeline/timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace route_core {
namespace {

// Micros counts microseconds, so ms(4300) is 4,300,000.
Micros ms(long long n) { return Micros(n * 1000); }

TimelineSample sample(Micros offset, double lat, double bearing = 90, double speed = 10) {
    TimelineSample s;
    s.offset = offset;
    s.lat = lat;
    s.lng = lat / 2;
    s.bearing = bearing;
    s.speed = speed;
    return s;
}

// `count` samples a second apart, then `shape` changes some of them.
std::vector<TimelineSample> samples(int count, const std::function<void(std::vector<TimelineSample>&)>& shape) {
    std::vector<TimelineSample> out;
    // Sample 3, for example, lies at 3 s with latitude 0.003 and longitude 0.0015, all with
    // bearing 90 and speed 10 until `shape` runs.
    for (int i = 0; i < count; ++i) out.push_back(sample(ms(1000LL * i), 0.001 * i));
    shape(out);
    return out;
}

TEST(TimelineSamples, EverySampleReadsBackAsItWasGiven) {
    const struct {
        const char* name;
        std::vector<TimelineSample> given;
    } cases[] = {
        {"none", {}},
        {"on the grid", samples(5, [](auto&) {})},
        {"an end sample between seconds", samples(5, [](auto& s) { s.push_back(sample(ms(4300), 1, 90, 0)); })},
        {"off the grid from the middle on", samples(6,
                                                    [](auto& s) {
                                                        // The offsets become 0, 1, 2, 3.25, 4.25 and 5.25 s,
                                                        // so the even spacing breaks once and then resumes
                                                        // with a shift.
                                                        for (size_t i = 3; i < s.size(); ++i)
                                                            s[i].offset = ms(1000LL * static_cast<long long>(i) + 250);
                                                    })},
        {"not starting at zero", samples(4,
                                         [](auto& s) {
                                             // Gives 0.5, 1.5, 2.5 and 3.5 s: evenly spaced, but
                                             // with a first offset that is not zero.
                                             for (auto& x : s) x.offset += ms(500);
                                         })},
        {"bearing and speed changing per sample", samples(5,
                                                          [](auto& s) {
                                                              // Bearings run 0, 7, 14, 21, 28 and speeds alternate
                                                              // 13.9 and 0, so no two neighbours share either
                                                              // value.
                                                              for (size_t i = 0; i < s.size(); ++i) {
                                                                  s[i].bearing = 7.0 * static_cast<double>(i);
                                                                  s[i].speed = i % 2 ? 0 : 13.9;
                                                              }
                                                          })},
        {"altitudes, some absent, one zero", samples(4,
                                                     [](auto& s) {
                                                         // Sample 1 gets no altitude while sample 2 gets 0.0,
                                                         // so a store that confused absent with zero would
                                                         // fail here.
                                                         s[0].altitude = 1200.25;
                                                         s[2].altitude = 0.0;
                                                         s[3].altitude = -12.5;
                                                     })},
        {"effects on some samples", samples(5,
                                            [](auto& s) {
                                                s[1].accuracy = 50;
                                                s[2].noFix = true;
                                                s[3].timeLag = ms(20000);
                                                s[4].accuracy = 5.0;
                                            })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TimelineSamples stored(c.given);
        // This must stop the test on a mismatch, because the loops below index `stored` up to the
        // size of the given vector.
        ASSERT_EQ(stored.size(), c.given.size());
        EXPECT_EQ(stored.toVector(), c.given);
        EXPECT_TRUE(stored == c.given);
        for (size_t i = 0; i < c.given.size(); ++i) {
            EXPECT_EQ(stored[i], c.given[i]) << i;
            EXPECT_EQ(stored.offset(i), c.given[i].offset) << i;
        }
        // The iterators walk the same values, so the standard searches work on them.
        EXPECT_TRUE(std::equal(stored.begin(), stored.end(), c.given.begin(), c.given.end()));
        // Offsets strictly increase in every case, so the lower bound of a sample's own offset is
        // its index i and the upper bound is i + 1. Equal offsets in a new case would break both
        // expectations.
        for (size_t i = 0; i < c.given.size(); ++i) {
            const Micros at = c.given[i].offset;
            EXPECT_EQ(stored.lowerBound(at), i);
            const auto after = std::upper_bound(stored.begin(), stored.end(), at,
                                                [](Micros p, const TimelineSample& s) { return p < s.offset; });
            EXPECT_EQ(after - stored.begin(), static_cast<std::ptrdiff_t>(i + 1));
        }
        // This is 1000 s, past the last offset of every case, so the search ends at size(), which
        // is 0 for the empty case.
        EXPECT_EQ(stored.lowerBound(ms(1'000'000)), stored.size());
    }
}

TEST(TimelineSamples, SetChangesOneSampleAndKeepsItsOffset) {
    // Indexes 0 to 5 lie on whole seconds and index 6 at 5.5 s, so the edits below reach both a
    // regular sample and the uneven last one.
    const std::vector<TimelineSample> given = samples(6, [](auto& s) { s.push_back(sample(ms(5500), 9, 90, 0)); });
    TimelineSamples stored(given);
    std::vector<TimelineSample> expected = given;

    // Starting from the given sample keeps its 2 s offset, which set() requires.
    TimelineSample moved = given[2];
    moved.lat = 45;
    moved.lng = -120;
    moved.noFix = true;
    moved.altitude = 3.5;
    stored.set(2, moved);
    expected[2] = moved;

    TimelineSample lagging = given[6];
    lagging.accuracy = 80;
    lagging.timeLag = ms(3000);
    lagging.bearing = 181;
    stored.set(6, lagging);
    expected[6] = lagging;
    EXPECT_EQ(stored.toVector(), expected);

    // A copy is independent of the samples it was made from.
    TimelineSamples copy = stored;
    copy.set(0, given[0].withAccuracy(12));
    EXPECT_EQ(stored.toVector(), expected);
    EXPECT_EQ(copy[0].accuracy, 12);

    // Sample 3 lies at 3000 ms, so an offset just 1 ms later is already refused, and the failed
    // call must leave the contents as they were.
    EXPECT_THROW(stored.set(3, given[3].withOffset(ms(3001))), StateError);
    EXPECT_EQ(stored.toVector(), expected);
}

}  // namespace
}  // namespace route_core
