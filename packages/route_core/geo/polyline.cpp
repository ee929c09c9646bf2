/*
 * Reads alternating latitude and longitude differences from the text and adds them up into points,
 * so each point depends on all before it and an empty text gives none.
 */
#include "route_core/geo/polyline.h"
#include "route_core/foundation_names.h"

#include "foundation/core/errors.h"

#include <cstdint>

namespace route_core {

std::vector<GeoPoint> decodePolyline(const QString& encoded) {
    std::vector<GeoPoint> points;
    const qsizetype n = encoded.size();
    qsizetype pos = 0;
    // The running sums wrap at 64 bits instead of overflowing on hostile input.
    std::uint64_t lat = 0, lng = 0;
    auto readValue = [&]() -> std::int64_t {
        std::uint64_t result = 0;
        int shift = 0;
        while (true) {
            if (pos >= n) throw FormatException(QStringLiteral("Polyline ends in the middle of a value"));
            const int c = encoded.at(pos++).unicode();
            // Each character carries five bits, lowest group first. Groups past bit 63 are read
            // but not added, as a shift of 64 or more is undefined.
            if (shift < 64) result += (static_cast<std::uint64_t>((c - 63) & 31)) << shift;
            shift += 5;
            if (c < 95) break;
        }
        const std::int64_t r = static_cast<std::int64_t>(result);
        // The lowest bit holds the sign: 2 decodes to 1 and 1 to -1.
        return (r >> 1) ^ -(r & 1);
    };
    while (pos < n) {
        lat += static_cast<std::uint64_t>(readValue());
        lng += static_cast<std::uint64_t>(readValue());
        GeoPoint p;
        p.lat = static_cast<double>(static_cast<std::int64_t>(lat)) / 100000.0;
        p.lng = static_cast<double>(static_cast<std::int64_t>(lng)) / 100000.0;
        points.push_back(p);
    }
    return points;
}

}  // namespace route_core
