#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/places/data/geo_api.h"
#include "route_core/model/geo_point.h"
#include "route_core/place/place.h"
#include "route_core/place/place_repository.h"
#include "route_core/place/place_search.h"
#include "route_core/place/place_suggest.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace vepra {

using PlaceList = std::vector<route_core::Place>;

// The saved places, most recently used first. Read when made and again after each change.
class Places : public StateNotifier<AsyncValue<PlaceList>> {
public:
    explicit Places(route_core::PlaceRepository& repository, QObject* parent = nullptr);

    // The list once the newest read finished; rethrows its failure.
    QCoro::Task<PlaceList> future();
    // Each changes the file, then reads the list again before it completes; failures of the
    // change reach the caller and leave the list as it was.
    QCoro::Task<route_core::Place> use(route_core::GeoPoint point, std::optional<QString> name = std::nullopt);
    QCoro::Task<void> remove(QString id);
    QCoro::Task<route_core::Place> setFavorite(route_core::Place place, bool favorite);

private:
    QCoro::Task<void> read();

    route_core::PlaceRepository& repository_;
    int generation_ = 0;
};

struct SelectedPlaceState {
    bool fly = false;
    std::optional<QString> name;
    route_core::GeoPoint point;
    bool operator==(const SelectedPlaceState&) const = default;
};

struct MapFocusState {
    int n = 0;
    route_core::GeoPoint point;
    bool operator==(const MapFocusState&) const = default;
};

// Camera moves of the places map; the counter makes each request a new state.
class MapFocus : public StateNotifier<std::optional<MapFocusState>> {
public:
    using StateNotifier::StateNotifier;
    void fly(route_core::GeoPoint point);

private:
    int counter_ = 0;
};

// The point the user picked on the places screen.
class SelectedPlace : public StateNotifier<std::optional<SelectedPlaceState>> {
public:
    explicit SelectedPlace(MapFocus& focus, QObject* parent = nullptr)
        : StateNotifier(std::nullopt, parent), focus_(focus) {}
    void select(route_core::GeoPoint point, bool fly = false, std::optional<QString> name = std::nullopt);

private:
    MapFocus& focus_;
};

// Where the places map opens when nothing better is known.
inline constexpr double kPlacesFallbackLat = 52.3731;
inline constexpr double kPlacesFallbackLng = 4.8928;

// The computer's own position, asked anew at each call.
QCoro::Task<std::optional<route_core::GeoPoint>> readRealLocation(ProviderContainer& container);
// Own position, else the most recently used place, else the active route's first preview
// point, else the fixed point. Never fails.
QCoro::Task<route_core::GeoPoint> readPlacesStartPoint(ProviderContainer& container);

std::unique_ptr<route_core::PlaceRepository> makePlaceRepository(ProviderContainer& c);
std::unique_ptr<GeoApi> makeGeoApi(ProviderContainer& c);

// `places.json` in the application support folder.
inline const Provider<route_core::PlaceRepository> placeRepositoryProvider{QStringLiteral("placeRepositoryProvider"),
                                                                           makePlaceRepository};
inline const Provider<Places> placesProvider{
    QStringLiteral("placesProvider"),
    [](ProviderContainer& c) { return std::make_unique<Places>(c.read(placeRepositoryProvider)); }};
inline const Provider<MapFocus> mapFocusProvider{
    QStringLiteral("mapFocusProvider"), [](ProviderContainer&) { return std::make_unique<MapFocus>(); }};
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

}  // namespace vepra
