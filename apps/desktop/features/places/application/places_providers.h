#pragma once

#include "features/common/application/provider_container.h"
#include "features/places/application/map_focus.h"
#include "features/places/application/places.h"
#include "features/places/application/places_start_point.h"
#include "features/places/application/real_location.h"
#include "features/places/application/selected_place.h"
#include "features/places/data/geo_api.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place_repository.h"
#include "route_core/place/place_search.h"
#include "route_core/place/place_suggest.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vepra {

// Where the places map opens, over this container's place search, places and active route.
QCoro::Task<route_core::GeoPoint> readPlacesStartPoint(ProviderContainer& container);

std::unique_ptr<route_core::PlaceRepository> makePlaceRepository(ProviderContainer& c);
std::unique_ptr<GeoApi> makeGeoApi(ProviderContainer& c);

// `places.json` in the application support folder.
inline const Provider<route_core::PlaceRepository> placeRepositoryProvider{QStringLiteral("placeRepositoryProvider"),
                                                                           makePlaceRepository};
inline const Provider<Places> placesProvider{QStringLiteral("placesProvider"), [](ProviderContainer& c) {
                                                 return std::make_unique<Places>(c.read(placeRepositoryProvider));
                                             }};
inline const Provider<MapFocus> mapFocusProvider{QStringLiteral("mapFocusProvider"),
                                                 [](ProviderContainer&) { return std::make_unique<MapFocus>(); }};
inline const Provider<SelectedPlace> selectedPlaceProvider{
    QStringLiteral("selectedPlaceProvider"),
    [](ProviderContainer& c) { return std::make_unique<SelectedPlace>(c.read(mapFocusProvider)); }};

// The native side of "route_app/geo"; none answers it on this platform.
inline const Provider<PlatformChannel> geoChannelProvider{
    QStringLiteral("geoChannelProvider"), [](ProviderContainer&) -> std::unique_ptr<PlatformChannel> {
        return std::make_unique<UnhandledPlatformChannel>(QString::fromLatin1(MethodChannelGeoApi::kChannel));
    }};
// The system location service; tests put a fake source here.
inline const Provider<SystemLocation> systemLocationProvider{
    QStringLiteral("systemLocationProvider"), [](ProviderContainer&) { return std::make_unique<SystemLocation>(); }};
// The web place search (Nominatim) with 8 s per request, and the suggestions (Photon) with 6 s.
std::unique_ptr<route_core::PlaceSearch> makePlaceSearch(ProviderContainer& c);
std::unique_ptr<route_core::PlaceSuggester> makePlaceSuggest(ProviderContainer& c);
inline const Provider<route_core::PlaceSearch> placeSearchProvider{QStringLiteral("placeSearchProvider"),
                                                                   makePlaceSearch};
inline const Provider<route_core::PlaceSuggester> placeSuggestProvider{QStringLiteral("placeSuggestProvider"),
                                                                       makePlaceSuggest};
// The place search and own location in use.
inline const Provider<GeoApi> geoApiProvider{QStringLiteral("geoApiProvider"), makeGeoApi};

// The computer's own position as the places screen shows it.
inline const Provider<RealLocation> realLocationProvider{
    QStringLiteral("realLocationProvider"),
    [](ProviderContainer& c) { return std::make_unique<RealLocation>(c.read(geoApiProvider)); }};
// Where the places map opens; worked out when first read.
std::unique_ptr<PlacesStartPoint> makePlacesStartPoint(ProviderContainer& c);
inline const Provider<PlacesStartPoint> placesStartPointProvider{QStringLiteral("placesStartPointProvider"),
                                                                 makePlacesStartPoint};

}  // namespace vepra
