#pragma once

#include "route_core/model/geo_point.h"
#include "route_core/model/geo_route.h"

#include <vector>

namespace route_core {

// The pure editing operations behind the route editor. Each returns a new route; only the point
// list changes, name, format and waypoints are carried over.
//
// Picking distances are measured in a flat frame in metres around each segment's first point.
struct RouteEditing {
    struct MovedGroup {
        GeoRoute route;
        // The moved point's index in the result.
        int index = 0;
        bool operator==(const MovedGroup&) const = default;
    };

    // The index i of the segment from point i to point i + 1 nearest to the point; the lower
    // index on ties, 0 for fewer than two points.
    static int nearestSegment(const GeoRoute& route, const GeoPoint& point);
    static GeoRoute insertOnLine(const GeoRoute& route, const GeoPoint& point);
    // Inserts between points index and index + 1; the new point has no altitude and, when both
    // neighbours are timed, the time at its share of the segment.
    static GeoRoute insertPoint(const GeoRoute& route, int index, const GeoPoint& point);
    // The moved point keeps its time and loses its altitude.
    static GeoRoute movePoint(const GeoRoute& route, int index, const GeoPoint& point);
    // Moves point index and removes the other members of the group.
    static MovedGroup moveGroup(const GeoRoute& route, int index, const GeoPoint& point, const std::vector<int>& group);
    // Fails with a state error when fewer than two points would remain.
    static GeoRoute removePoints(const GeoRoute& route, const std::vector<int>& indices);
};

}  // namespace route_core
