/*
 * Checks that a RouteParseException gives the same text through toString() and what(): the
 * message, then the found and looked-for lists, each left out when empty.
 */
#include "route_core/parse/route_parse_exception.h"

#include <gtest/gtest.h>

using route_core::RouteParseException;

TEST(RouteParseException, TextFormAddsFoundAndLookedForOnlyWhenPresent) {
    struct Case {
        RouteParseException error;
        const char* text;
    };
    // The rows cover neither list, both, only the second and only the first, so every joining of
    // the parts is checked.
    const Case cases[] = {
        {RouteParseException("No route in this file"), "RouteParseException: No route in this file"},
        {RouteParseException("No route in this file", {"1 track point", "2 waypoints"},
                             {"trk/trkseg/trkpt", "rte/rtept"}),
         "RouteParseException: No route in this file. Found: 1 track point, 2 waypoints. Looked for: "
         "trk/trkseg/trkpt, rte/rtept"},
        {RouteParseException("Unsupported file", {}, {"KML", "KMZ"}),
         "RouteParseException: Unsupported file. Looked for: KML, KMZ"},
        {RouteParseException("This file is not valid GPX", {"XML error: bad"}),
         "RouteParseException: This file is not valid GPX. Found: XML error: bad"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.toString(), QString::fromUtf8(c.text));
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare their
        // addresses.
        EXPECT_STREQ(c.error.what(), c.text);
    }
}
