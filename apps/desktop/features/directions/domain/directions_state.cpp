/*
 * Gives the dialog's state its derived values: a stop looked up or replaced by its place in the
 * form, the points in travel order, a default route name, and a text form that also feeds the
 * hash. Nothing here changes a state in place; replacing a stop yields a changed copy.
 */
#include "features/directions/domain/directions_state.h"

#include <QHash>

namespace vepra {
namespace {

QString text(const std::optional<NamedPoint>& p) {
    if (!p) return QStringLiteral("null");
    return QStringLiteral("(name: ") + p->name + QStringLiteral(", point: ") + p->point.toString() + ')';
}

QString micros(foundation::Micros d) { return route_core::durationText(d); }

}  // namespace

QString directionsEndName(DirectionsEnd end) {
    switch (end) {
        case DirectionsEnd::start: return QStringLiteral("start");
        case DirectionsEnd::pickup: return QStringLiteral("pickup");
        case DirectionsEnd::destination: return QStringLiteral("destination");
    }
    return QStringLiteral("destination");
}

// Returns a reference into this state, so it must not outlive the state it was asked of.
const std::optional<NamedPoint>& DirectionsState::stop(DirectionsEnd end) const {
    switch (end) {
        case DirectionsEnd::start: return start;
        case DirectionsEnd::pickup: return pickup;
        case DirectionsEnd::destination: break;
    }
    return destination;
}

// The other fields are copied as they stand, including a route or error that belonged to the old
// stops; clearing those is up to the caller.
DirectionsState DirectionsState::withStop(DirectionsEnd end, std::optional<NamedPoint> value) const {
    DirectionsState s = *this;
    switch (end) {
        case DirectionsEnd::start: s.start = std::move(value); break;
        case DirectionsEnd::pickup: s.pickup = std::move(value); break;
        case DirectionsEnd::destination: s.destination = std::move(value); break;
    }
    return s;
}

std::vector<route_core::GeoPoint> DirectionsState::points() const {
    std::vector<route_core::GeoPoint> out;
    // Unset stops are skipped, so start and destination alone give two points. withPickup is not
    // consulted: a pickup that is set counts even if its row is hidden.
    for (const auto* p : {&start, &pickup, &destination}) {
        if (*p) out.push_back((*p)->point);
    }
    return out;
}

// Stops named Home, Office and School (the pickup) give "Home to Office via School"; with no stops
// set the name is "Start to Destination".
QString DirectionsState::defaultName() const {
    QString name = (start ? start->name : QStringLiteral("Start")) + QStringLiteral(" to ") +
                   (destination ? destination->name : QStringLiteral("Destination"));
    if (pickup) name += QStringLiteral(" via ") + pickup->name;
    return name;
}

// The hash is built from this text, so a field added to the state belongs here too, or states
// differing in it alone will share a hash.
QString DirectionsState::toString() const {
    return QStringLiteral("DirectionsState(start: ") + text(start) + QStringLiteral(", destination: ") +
           text(destination) + QStringLiteral(", withPickup: ") +
           (withPickup ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", pickup: ") +
           text(pickup) + QStringLiteral(", pickupWait: ") + micros(pickupWait) + QStringLiteral(", mode: ") +
           route_core::travelModeName(mode) + QStringLiteral(", picking: ") + directionsEndName(picking) +
           QStringLiteral(", busy: ") + (busy ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", route: ") + (route ? route->toString() : QStringLiteral("null")) +
           QStringLiteral(", duration: ") + (duration ? micros(*duration) : QStringLiteral("null")) +
           QStringLiteral(", error: ") + (error ? *error : QStringLiteral("null")) + QStringLiteral(", camera: ") +
           QString::number(camera) + ')';
}

size_t qHash(const DirectionsState& state, size_t seed) {
    // The text form names every field, so equal states give equal texts.
    return ::qHash(state.toString(), seed);
}

}  // namespace vepra
