/*
 * Checks single points and thins runs of points at one position while lines are merged into one
 * track. One rule, keepAfter, decides every drop, comparing a candidate with the last kept point
 * rather than with its neighbour in the input.
 */
#include "route_core/parse/route_points.h"

#include <cmath>

namespace route_core::parse {

std::optional<GeoPoint> pointOrNull(std::optional<double> lat, std::optional<double> lng,
                                    std::optional<double> altitude, std::optional<DateTime> time) {
    if (!lat || !lng || !std::isfinite(*lat) || !std::isfinite(*lng)) return std::nullopt;
    if (std::fabs(*lat) > 90 || std::fabs(*lng) > 180) return std::nullopt;
    GeoPoint p;
    p.lat = *lat;
    p.lng = *lng;
    if (altitude && std::isfinite(*altitude)) p.altitude = *altitude;
    p.time = time;
    return p;
}

namespace {
// At one position, times 10, 9, 10, 12 leave 10 and 12. If either time is missing, the later point
// goes.
bool keepAfter(const GeoPoint& last, const GeoPoint& next) {
    if (next.lat != last.lat || next.lng != last.lng) return true;
    return last.time && next.time && next.time->isAfter(*last.time);
}
}  // namespace

void mergeDuplicates(std::vector<GeoPoint>& points) {
    if (points.empty()) return;
    size_t kept = 1;
    for (size_t i = 1; i < points.size(); ++i) {
        if (keepAfter(points[kept - 1], points[i])) {
            // Until the first drop both indexes are equal, and the test avoids moving a point onto
            // itself.
            if (kept != i) points[kept] = std::move(points[i]);
            ++kept;
        }
    }
    points.resize(kept);
}

std::vector<GeoPoint> joinLines(std::vector<std::vector<GeoPoint>> lines) {
    if (lines.size() == 1) {
        std::vector<GeoPoint> only = std::move(lines.front());
        mergeDuplicates(only);
        return only;
    }
    size_t total = 0;
    for (const auto& line : lines) total += line.size();
    std::vector<GeoPoint> out;
    out.reserve(total);
    for (auto& line : lines) {
        for (auto& p : line) {
            if (out.empty() || keepAfter(out.back(), p)) out.push_back(std::move(p));
        }
        // Frees each line once its points are moved, so memory falls as the output fills.
        std::vector<GeoPoint>().swap(line);
    }
    return out;
}

}  // namespace route_core::parse
