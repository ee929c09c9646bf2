#pragma once

#include "route_core/model/geo_point.h"

#include <QString>

#include <vector>

namespace route_core {

// Decodes an encoded polyline of precision 5; throws FormatException on a cut value.
std::vector<GeoPoint> decodePolyline(const QString& encoded);

}  // namespace route_core
