#pragma once

#include "foundation/core/date_time.h"
#include "route_core/model/geo_point.h"
#include "route_core/model/geo_route.h"
#include "route_core/routing/reroute.h"
#include "route_core/routing/routing_provider.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace vepra {

using route_core::NamedPoint;

// One stop of the directions form, in travel order.
enum class DirectionsEnd { start, pickup, destination };

// "start", "pickup", "destination".
QString directionsEndName(DirectionsEnd end);

// What the directions dialog shows: the stops, the travel mode and the last request's outcome.
struct DirectionsState {
    std::optional<NamedPoint> start;
    std::optional<NamedPoint> destination;
    bool withPickup = false;
    std::optional<NamedPoint> pickup;
    foundation::Micros pickupWait = std::chrono::seconds(120);
    route_core::TravelMode mode = route_core::TravelMode::car;
    DirectionsEnd picking = DirectionsEnd::start;
    bool busy = false;
    std::optional<route_core::GeoRoute> route;
    std::optional<foundation::Micros> duration;
    // English; the screens translate it.
    std::optional<QString> error;
    // Each increase makes the map frame the stops again.
    int camera = 0;

    bool operator==(const DirectionsState&) const = default;

    const std::optional<NamedPoint>& stop(DirectionsEnd end) const;
    DirectionsState withStop(DirectionsEnd end, std::optional<NamedPoint> value) const;

    // The set stops' points: start, pickup, destination.
    std::vector<route_core::GeoPoint> points() const;
    // "<start> to <destination>" and " via <pickup>" with a pickup; always English.
    QString defaultName() const;

    QString toString() const;
};

// Over every field, as equality is.
size_t qHash(const DirectionsState& state, size_t seed = 0);

}  // namespace vepra
