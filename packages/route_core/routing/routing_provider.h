#pragma once

#include "foundation/core/errors.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <vector>

namespace route_core {

enum class TravelMode { car, bike, foot };

// "car", "bike", "foot".
QString travelModeName(TravelMode mode);

enum class RoutingFailure {
    noKey,
    badKey,
    quota,
    rateLimit,
    noRoad,
    needStartAndDestination,
    tooManyStops,
    offline,
    timeout,
    badReply,
    other,
};

QString routingFailureName(RoutingFailure failure);

// A refusal or failure of a routing service; the message is English text for the user.
class RoutingException : public Exception {
public:
    RoutingException(QString message, RoutingFailure failure) : Exception(std::move(message)), failure_(failure) {}
    RoutingFailure failure() const { return failure_; }
    // The message alone: it is what the screens show.
    QString toString() const override { return message(); }

private:
    RoutingFailure failure_;
};

// The road a service found between the stops.
struct RoutingResult {
    double distanceMeters = 0;
    std::chrono::milliseconds duration{0};
    // Latitude and longitude only, at least two points.
    std::vector<GeoPoint> points;

    bool operator==(const RoutingResult&) const = default;
};

class RoutingProvider {
public:
    virtual ~RoutingProvider() = default;
    // Points in travel order: start, stops, destination. Fails with RoutingException.
    // Keep the provider alive until the task completes.
    virtual QCoro::Task<RoutingResult> route(std::vector<GeoPoint> points, TravelMode mode) = 0;
};

inline constexpr std::chrono::milliseconds kRoutingTimeout{15000};

}  // namespace route_core
