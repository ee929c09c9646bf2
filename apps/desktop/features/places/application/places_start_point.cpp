#include "features/places/application/places_start_point.h"

#include "foundation/core/errors.h"

namespace vepra {

using route_core::GeoPoint;

QCoro::Task<std::optional<GeoPoint>> readRealLocation(GeoApi& geo) {
    try {
        auto reading = geo.lastKnown();
        co_return co_await std::move(reading);
    } catch (const route_core::Exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<GeoPoint> readPlacesStartPoint(GeoApi& geo, Places& places, ActiveSavedRoute& activeRoute) {
    try {
        auto reading = readRealLocation(geo);
        if (auto own = co_await std::move(reading)) co_return *own;
    } catch (...) {
    }
    try {
        auto listing = places.future();
        const PlaceList list = co_await std::move(listing);
        if (!list.empty()) co_return list.front().point();
    } catch (...) {
        // An unreadable list only means no saved place to open at.
    }
    try {
        const auto& active = activeRoute.value();
        if (active && !active->preview.empty()) co_return active->preview.front();
    } catch (...) {
    }
    co_return GeoPoint{kPlacesFallbackLat, kPlacesFallbackLng, std::nullopt, std::nullopt};
}

}  // namespace vepra
