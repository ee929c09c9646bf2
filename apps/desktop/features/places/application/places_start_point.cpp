/*
 * Works out where the places map opens by trying its sources in turn until one gives a point.
 * `readPlacesStartPoint` asks the system for the position itself, while `PlacesStartPoint` waits
 * for the one a `RealLocation` holds; both then go through `placesStartPointAfter`.
 * `PlacesStartPoint` starts this in its constructor and moves from loading to data once.
 */
#include "features/places/application/places_start_point.h"

#include "features/common/application/detached_task.h"
#include "features/places/application/real_location.h"
#include "foundation/core/errors.h"

#include <QPointer>

namespace vepra {

using route_core::GeoPoint;

QCoro::Task<std::optional<GeoPoint>> readRealLocation(GeoApi& geo) {
    try {
        auto reading = geo.lastKnown();
        co_return co_await std::move(reading);
    } catch (const foundation::Exception&) {
        // Only this exception type becomes none; others pass on, which is why the callers catch
        // everything.
        co_return std::nullopt;
    }
}

QCoro::Task<GeoPoint> readPlacesStartPoint(GeoApi& geo, Places& places, ActiveSavedRoute& activeRoute) {
    std::optional<GeoPoint> own;
    try {
        auto reading = readRealLocation(geo);
        own = co_await std::move(reading);
    } catch (...) {
    }
    auto after = placesStartPointAfter(own, places, activeRoute);
    co_return co_await std::move(after);
}

QCoro::Task<GeoPoint> placesStartPointAfter(std::optional<GeoPoint> own, Places& places,
                                            ActiveSavedRoute& activeRoute) {
    if (own) co_return *own;
    try {
        auto listing = places.future();
        // Waits while the list is still loading, so the route is considered only once the list
        // proved empty or unreadable.
        const PlaceList list = co_await std::move(listing);
        if (!list.empty()) co_return list.front().point();
    } catch (...) {
        // An unreadable list only means no saved place to open at.
    }
    try {
        const auto& active = activeRoute.value();
        // An active route without preview points falls through to the fixed point.
        if (active && !active->preview.empty()) co_return active->preview.front();
    } catch (...) {
    }
    co_return GeoPoint{kPlacesFallbackLat, kPlacesFallbackLng, std::nullopt, std::nullopt};
}

PlacesStartPoint::PlacesStartPoint(RealLocation& own, Places& places, ActiveSavedRoute& activeRoute, QObject* parent)
    : StateNotifier(AsyncValue<GeoPoint>::loading(), parent) {
    runDetached(compute(own, places, activeRoute), QStringLiteral("places"));
}

QCoro::Task<void> PlacesStartPoint::compute(RealLocation& own, Places& places, ActiveSavedRoute& activeRoute) {
    QPointer<PlacesStartPoint> self(this);
    std::optional<GeoPoint> position;
    try {
        auto asking = own.future();
        // Joins the request `RealLocation` already has under way, or takes its finished answer,
        // instead of asking the system again.
        position = co_await std::move(asking);
    } catch (...) {
    }
    // With this object gone nobody takes the result, so the places are not asked.
    if (!self) co_return;
    auto working = placesStartPointAfter(position, places, activeRoute);
    const GeoPoint start = co_await std::move(working);
    if (self) setState(AsyncValue<GeoPoint>::data(start));
}

std::optional<GeoPoint> PlacesStartPoint::value() const {
    const GeoPoint* v = state().valueOrNull();
    return v ? std::optional<GeoPoint>(*v) : std::nullopt;
}

}  // namespace vepra
