/*
 * Builds the objects behind the places screen from what the container provides: the file-backed
 * repository, the web search and suggestions, the map's start point, and the search that joins web
 * and platform. Each factory reads its dependencies from the container it is given.
 */
#include "features/places/application/places_providers.h"

#include "features/common/application/common_providers.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/storage/support_folder.h"
#include "l10n/app_localizations.h"

namespace vepra {

QCoro::Task<route_core::GeoPoint> readPlacesStartPoint(ProviderContainer& container) {
    // Picks the overload that takes the three objects. It asks the system for the position anew,
    // whereas `makePlacesStartPoint` uses the one that `realLocationProvider` holds.
    auto reading = readPlacesStartPoint(container.read(geoApiProvider), container.read(placesProvider),
                                        container.read(activeSavedRouteProvider));
    co_return co_await std::move(reading);
}

std::unique_ptr<route_core::PlaceRepository> makePlaceRepository(ProviderContainer& c) {
    return std::make_unique<route_core::PlaceRepository>(route_core::placeRepositoryAt(
        foundation::under(c.read(supportFolderProvider), QStringLiteral("places.json")), c.read(clockProvider)));
}

std::unique_ptr<route_core::PlaceSearch> makePlaceSearch(ProviderContainer& c) {
    return std::make_unique<route_core::PlaceSearch>(
        c.read(httpGetProvider), route_core::PlaceSearch::defaultEndpoint(), std::chrono::seconds(8));
}

std::unique_ptr<route_core::PlaceSuggester> makePlaceSuggest(ProviderContainer& c) {
    return std::make_unique<route_core::PlaceSuggest>(
        c.read(httpGetProvider), route_core::PlaceSuggest::defaultEndpoint(), std::chrono::seconds(6));
}

std::unique_ptr<PlacesStartPoint> makePlacesStartPoint(ProviderContainer& c) {
    return std::make_unique<PlacesStartPoint>(c.read(realLocationProvider), c.read(placesProvider),
                                              c.read(activeSavedRouteProvider));
}

std::unique_ptr<GeoApi> makeGeoApi(ProviderContainer& c) {
    // The language is passed as a function, so each search uses the locale of that moment and not
    // the one in force when this object was made.
    return std::make_unique<SearchingGeoApi>(
        MethodChannelGeoApi(c.read(geoChannelProvider), c.read(systemLocationProvider)), c.read(placeSearchProvider),
        [] { return AppLocalizations::current().localeName(); });
}

}  // namespace vepra
