#include "features/places/application/places_providers.h"

#include "features/common/application/common_providers.h"
#include "features/common/application/detached_task.h"
#include "features/common/application/next_change.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/storage/support_folder.h"

#include <QPointer>

namespace vepra {

using route_core::GeoPoint;
using route_core::Place;

Places::Places(route_core::PlaceRepository& repository, QObject* parent)
    : StateNotifier(AsyncValue<PlaceList>::loading(), parent), repository_(repository) {
    runDetached(read(), QStringLiteral("places"));
}

QCoro::Task<void> Places::read() {
    QPointer<Places> self(this);
    const int generation = ++generation_;
    AsyncValue<PlaceList> next;
    try {
        next = AsyncValue<PlaceList>::data(co_await repository_.list());
    } catch (...) {
        next = AsyncValue<PlaceList>::failure(std::current_exception());
    }
    // A read that a newer one overtook keeps its older list to itself.
    if (!self || generation != generation_) co_return;
    setState(std::move(next));
}

QCoro::Task<PlaceList> Places::future() {
    QPointer<Places> self(this);
    while (self && state().isLoading()) co_await nextChange(*this);
    if (!self) throw route_core::StateError(QStringLiteral("The places are gone"));
    if (state().hasError()) std::rethrow_exception(state().error());
    co_return *state().valueOrNull();
}

QCoro::Task<Place> Places::use(GeoPoint point, std::optional<QString> name) {
    QPointer<Places> self(this);
    auto using_ = repository_.use(point, std::move(name));
    Place place = co_await std::move(using_);
    if (self) co_await read();
    co_return place;
}

QCoro::Task<void> Places::remove(QString id) {
    QPointer<Places> self(this);
    auto removing = repository_.remove(std::move(id));
    co_await std::move(removing);
    if (self) co_await read();
}

QCoro::Task<Place> Places::setFavorite(Place place, bool favorite) {
    QPointer<Places> self(this);
    auto setting = repository_.setFavorite(std::move(place), favorite);
    Place changed = co_await std::move(setting);
    if (self) co_await read();
    co_return changed;
}

void MapFocus::fly(GeoPoint point) {
    ++counter_;
    setState(MapFocusState{counter_, std::move(point)});
}

void SelectedPlace::select(GeoPoint point, bool fly, std::optional<QString> name) {
    setState(SelectedPlaceState{fly, std::move(name), point});
    if (fly) focus_.fly(point);
}

QCoro::Task<std::optional<GeoPoint>> readRealLocation(ProviderContainer& container) {
    try {
        co_return co_await container.read(geoApiProvider).lastKnown();
    } catch (const route_core::Exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<GeoPoint> readPlacesStartPoint(ProviderContainer& container) {
    try {
        if (auto own = co_await readRealLocation(container)) co_return *own;
    } catch (...) {
    }
    try {
        const PlaceList places = co_await container.read(placesProvider).future();
        if (!places.empty()) co_return places.front().point();
    } catch (...) {
        // An unreadable list only means no saved place to open at.
    }
    try {
        const auto& active = container.read(activeSavedRouteProvider).value();
        if (active && !active->preview.empty()) co_return active->preview.front();
    } catch (...) {
    }
    co_return GeoPoint{kPlacesFallbackLat, kPlacesFallbackLng, std::nullopt, std::nullopt};
}

std::unique_ptr<route_core::PlaceRepository> makePlaceRepository(ProviderContainer& c) {
    return std::make_unique<route_core::PlaceRepository>(route_core::placeRepositoryAt(
        route_core::under(c.read(supportFolderProvider), QStringLiteral("places.json")), c.read(clockProvider)));
}

std::unique_ptr<route_core::PlaceSearch> makePlaceSearch(ProviderContainer& c) {
    return std::make_unique<route_core::PlaceSearch>(c.read(httpGetProvider), route_core::PlaceSearch::defaultEndpoint(),
                                                     std::chrono::seconds(8));
}

std::unique_ptr<route_core::PlaceSuggester> makePlaceSuggest(ProviderContainer& c) {
    return std::make_unique<route_core::PlaceSuggest>(c.read(httpGetProvider), route_core::PlaceSuggest::defaultEndpoint(),
                                                      std::chrono::seconds(6));
}

std::unique_ptr<GeoApi> makeGeoApi(ProviderContainer& c) {
    return std::make_unique<SearchingGeoApi>(
        MethodChannelGeoApi(c.read(geoChannelProvider), c.read(systemLocationProvider)), c.read(placeSearchProvider));
}

}  // namespace vepra
