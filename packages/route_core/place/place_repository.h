#pragma once

#include "foundation/core/async_mutex.h"
#include "foundation/core/date_time.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/foundation_names.h"
#include "route_core/place/place.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace route_core {

// The remembered places: every favourite and the ten most recently used others, kept as one
// JSON array read and written whole. Each change runs alone, so overlapping changes are not
// lost. A file that cannot be read (or holds places that cannot be read) is set aside as
// "<file>.bad-<time>" and reported before the next write replaces it.
class PlaceRepository {
public:
    static constexpr int kKeptOthers = 10;
    // A use within this many metres of a stored place reuses it.
    static constexpr double kReuseMeters = 15;

    PlaceRepository(std::shared_ptr<BlobStore> store, QString key, Clock clock);

    // Every stored place, most recently used first.
    QCoro::Task<std::vector<Place>> list();
    // Records a use of a position and gives the place used.
    QCoro::Task<Place> use(GeoPoint point, std::optional<QString> name = std::nullopt);
    // Sets or clears the flag; a place that is not stored is added.
    QCoro::Task<Place> setFavorite(Place place, bool favorite);
    QCoro::Task<void> remove(QString id);
    // Adds the places whose identifiers are not stored yet; gives how many it added.
    QCoro::Task<int> merge(std::vector<Place> places);

    // "52.37310, 4.89280".
    static QString defaultName(const GeoPoint& point);

private:
    struct Stored {
        std::vector<Place> places;
        // The file holds something that the list leaves out; keep it before writing.
        std::optional<QString> damage;
    };
    QCoro::Task<Stored> read();
    // Sets a damaged file aside (once), then writes the kept places.
    QCoro::Task<void> write(std::vector<Place> places, std::optional<QString> damage);

    std::shared_ptr<BlobStore> store_;
    QString key_;
    Clock clock_;
    AsyncMutex changes_;
    // The first read tidies what cut-off writes of earlier runs left.
    bool swept_ = false;
};

// The places list kept in one file, under the key "places.json".
PlaceRepository placeRepositoryAt(PathGetter file, Clock clock = systemClock());

}  // namespace route_core
