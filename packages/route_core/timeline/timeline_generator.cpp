#include "route_core/timeline/timeline_generator.h"
#include "route_core/foundation_names.h"

#include "foundation/core/errors.h"
#include "route_core/geo/geo_path.h"
#include "route_core/geo/geodesy.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace route_core {
namespace {

constexpr double kEpsilon = 1e-9;

struct Stop {
    double distance;
    double pauseSeconds;
};

struct Cycle {
    GeoPath path;
    std::vector<Stop> stops;
    // Each segment's length as the path measured it.
    std::vector<double> segmentMetres;
};

Cycle buildCycle(const GeoRoute& route, PlaybackRepeat repeat) {
    std::vector<double> segmentMetres;
    GeoPath outbound(route.points, &segmentMetres);
    const double outboundLength = outbound.length();

    std::vector<Stop> stops;
    for (const Waypoint& w : route.waypoints) {
        if (w.pause.count() > 0)
            stops.push_back({outbound.project(w.point), static_cast<double>(w.pause.count()) / 1e6});
    }

    std::optional<GeoPath> path;
    switch (repeat) {
        case PlaybackRepeat::once: break;
        case PlaybackRepeat::loop:
            if (!route.isClosed()) {
                std::vector<GeoPoint> closed = route.points;
                closed.push_back(route.points.front());
                path.emplace(closed, &segmentMetres);
            }
            break;
        case PlaybackRepeat::pingPong: {
            std::vector<GeoPoint> outAndBack = route.points;
            outAndBack.insert(outAndBack.end(), route.points.rbegin() + 1, route.points.rend());
            path.emplace(outAndBack, &segmentMetres);
            // A stop at the far end is the turning point: waited at once per cycle.
            const size_t outboundStops = stops.size();
            for (size_t i = 0; i < outboundStops; ++i) {
                const Stop s = stops[i];
                if (std::abs(outboundLength - s.distance) > 1e-6)
                    stops.push_back({2 * outboundLength - s.distance, s.pauseSeconds});
            }
            break;
        }
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.distance < b.distance; });
    return Cycle{path ? std::move(*path) : std::move(outbound), std::move(stops), std::move(segmentMetres)};
}

// Walks the cycle forward in time over the sorted stops.
class StopCursor {
public:
    StopCursor(const std::vector<Stop>& stops, double speed, double length)
        : stops_(stops), speed_(speed), length_(length) {}

    struct Position {
        double distance;
        bool moving;
    };

    // For non-decreasing times in seconds. Arriving at a stop already waits; leaving it moves.
    Position at(double t) {
        while (next_ < stops_.size()) {
            const Stop& stop = stops_[next_];
            const double arrival = legStartTime_ + (stop.distance - legStartDistance_) / speed_;
            if (t < arrival) break;
            const double departure = arrival + stop.pauseSeconds;
            if (t < departure) return {stop.distance, false};
            legStartTime_ = departure;
            legStartDistance_ = stop.distance;
            ++next_;
        }
        return {std::min(legStartDistance_ + (t - legStartTime_) * speed_, length_), true};
    }

private:
    const std::vector<Stop>& stops_;
    double speed_;
    double length_;
    size_t next_ = 0;
    double legStartTime_ = 0;
    double legStartDistance_ = 0;
};

// Follows the path's segments as the distance moves; it gives the same segment as the path's
// bisection, without a search per sample, and the same points as the path's pointAt and
// bearingAt, with each segment's trigonometry worked out once (and each point's once when the
// walk goes forward, as it does).
class SegmentCursor {
public:
    // `metres` holds each segment's distanceBetween, which the great circles reuse.
    SegmentCursor(const GeoPath& path, const std::vector<double>& metres)
        : points_(path.points()),
          cumulative_(path.cumulative()),
          metres_(metres),
          last_(points_.size() - 2),
          from_(points_[0]),
          to_(points_[1]),
          great_(from_, to_, metres_[0]),
          bearing_(great_.bearing()) {}

    struct Lookup {
        GeoPoint point;
        double bearing;
    };

    Lookup at(double distance) {
        const double d = std::clamp(distance, 0.0, cumulative_.back());
        size_t segment = segment_;
        while (segment < last_ && d > cumulative_[segment + 1]) ++segment;
        while (segment > 0 && d <= cumulative_[segment]) --segment;
        if (segment != segment_) enter(segment);
        const double from = cumulative_[segment_], to = cumulative_[segment_ + 1];
        return {great_.at((d - from) / (to - from)), bearing_};
    }

private:
    void enter(size_t segment) {
        from_ = segment == segment_ + 1 ? to_ : GreatCircleEnd(points_[segment]);
        to_ = GreatCircleEnd(points_[segment + 1]);
        great_ = GreatCircleSegment(from_, to_, metres_[segment]);
        bearing_ = great_.bearing();
        segment_ = segment;
    }

    const std::vector<GeoPoint>& points_;
    const std::vector<double>& cumulative_;
    const std::vector<double>& metres_;
    size_t last_;
    size_t segment_ = 0;
    GreatCircleEnd from_, to_;
    GreatCircleSegment great_;
    double bearing_;
};

// Regular samples fall on whole seconds strictly before the cycle's end.
double regularSampleCount(double durationSeconds) {
    const double last = durationSeconds - kEpsilon;
    return last > 0 ? std::ceil(last) : 0;
}

}  // namespace

Timeline TimelineGenerator::generate(const GeoRoute& route, const TimelineOptions& options) const {
    const double kmh = options.speed.kmh;
    const double v = kmh / 3.6;
    if (!(v > 0)) throw ArgumentError::withNumber(QStringLiteral("speed"), QStringLiteral("Must be > 0"), kmh);
    // An infinite speed would put positions that are not numbers into the samples.
    if (std::isinf(v))
        throw ArgumentError::withNumber(QStringLiteral("speed"), QStringLiteral("Must be a finite number"), kmh);

    const Cycle cycle = buildCycle(route, options.repeat);
    const double length = cycle.path.length();
    double pauses = 0;
    for (const Stop& s : cycle.stops) pauses += s.pauseSeconds;
    const double movingSeconds = length / v;
    const double duration = movingSeconds + pauses;

    // A stored file can carry an absurd speed or pause; refuse before allocating anything.
    const bool once = options.repeat == PlaybackRepeat::once;
    const double endSample = once ? 1 : 0;
    const double count = regularSampleCount(duration) + endSample;
    if (!(count <= static_cast<double>(kMaxSamples))) {
        const QString limit = QString::number(kMaxSamples);
        // Name the speed when moving alone is too much, the stops when their pauses tip it over.
        if (!(regularSampleCount(movingSeconds) + endSample <= static_cast<double>(kMaxSamples))) {
            throw ArgumentError::withNumber(
                QStringLiteral("speed"),
                QStringLiteral("Too slow for this route (a cycle would need more than %1 samples)").arg(limit), kmh);
        }
        throw ArgumentError::withNumber(
            QStringLiteral("route"),
            QStringLiteral("Stops pause too long for one timeline (more than %1 samples)").arg(limit), pauses);
    }

    // Each segment and each stop starts a run of one bearing and speed.
    TimelineSamples::Builder samples(static_cast<size_t>(count),
                                     cycle.path.points().size() + 2 * cycle.stops.size() + 1);
    StopCursor stops(cycle.stops, v, length);
    SegmentCursor segments(cycle.path, cycle.segmentMetres);
    for (std::int64_t n = 0;; ++n) {
        const double t = static_cast<double>(n);
        if (t >= duration - kEpsilon) break;
        const StopCursor::Position at = stops.at(t);
        const SegmentCursor::Lookup here = segments.at(at.distance);
        samples.add(Micros(n * 1'000'000), here.point, here.bearing, at.moving ? v : 0.0);
    }

    const Micros cycleDuration = secondsToMicros(duration);
    if (once) samples.add(cycleDuration, cycle.path.pointAt(length), cycle.path.bearingAt(length), 0.0);

    return Timeline(std::move(samples).finish(), options.repeat, cycleDuration, length);
}

}  // namespace route_core
