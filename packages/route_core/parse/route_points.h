#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"

#include <optional>
#include <vector>

// Points as the readers keep them: valid ones only, duplicates merged.
namespace route_core::parse {

// None when latitude or longitude is absent, not finite or out of range; a non-finite altitude
// is dropped.
std::optional<GeoPoint> pointOrNull(std::optional<double> lat, std::optional<double> lng,
                                    std::optional<double> altitude, std::optional<DateTime> time = std::nullopt);

// Drops a point equal in position to the last kept one, unless both carry times and the new one
// is strictly later. Works in place over one line.
void mergeDuplicates(std::vector<GeoPoint>& points);
// The lines end to end with duplicates merged within and across joints.
std::vector<GeoPoint> joinLines(std::vector<std::vector<GeoPoint>> lines);

}  // namespace route_core::parse
