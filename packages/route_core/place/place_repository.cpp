/*
 * Keeps the remembered places as one JSON array in a blob store. Each change takes the lock, reads
 * the whole list, edits a copy and hands it to write() with any damage read() found, so unreadable
 * data is set aside before it is replaced. read() and write() take no lock themselves and rely on
 * the caller for it; list() reads without it. Sorting and trimming to the limit happen in write(),
 * so the changes need not keep order or count.
 */
#include "route_core/place/place_repository.h"

#include "foundation/core/ids.h"
#include "foundation/core/number_text.h"
#include "foundation/events/app_errors.h"
#include "foundation/storage/file_blob_store.h"
#include "route_core/geo/geodesy.h"

#include <algorithm>
#include <set>

namespace route_core {
namespace {

void sortNewestFirst(std::vector<Place>& places) {
    std::stable_sort(places.begin(), places.end(),
                     [](const Place& a, const Place& b) { return a.usedAt.isAfter(b.usedAt); });
}

// Zero-padded fields, largest unit first, make the names of files set aside sort by time.
QString timeSuffix(const DateTime& time) {
    const auto f = time.fields();
    return QString::asprintf(".bad-%04d%02d%02dT%02d%02d%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

}  // namespace

PlaceRepository::PlaceRepository(std::shared_ptr<BlobStore> store, QString key, Clock clock)
    : store_(std::move(store)), key_(std::move(key)), clock_(std::move(clock)) {}

QString PlaceRepository::defaultName(const GeoPoint& point) {
    return fixedText(point.lat, 5) + QStringLiteral(", ") + fixedText(point.lng, 5);
}

QCoro::Task<PlaceRepository::Stored> PlaceRepository::read() {
    Stored stored;
    if (!swept_) {
        // Set before the wait: list() holds no lock, so another read can start while the sweep is
        // suspended and must not sweep again.
        swept_ = true;
        auto sweeping = store_->sweepTemporaries(key_);
        co_await std::move(sweeping);
    }
    auto bytes = co_await store_->read(key_);
    // Nothing stored yet is an empty list without damage, so the next write sets nothing aside.
    if (!bytes) co_return stored;
    Json list;
    try {
        list = decodeJson(*bytes);
    } catch (const FormatException& e) {
        stored.damage = e.message();
        co_return stored;
    }
    if (!list.is_array()) {
        stored.damage = QStringLiteral("not a JSON array");
        co_return stored;
    }
    for (const Json& item : list) {
        if (!item.is_object()) continue;
        try {
            stored.places.push_back(Place::fromMap(item));
        } catch (const FormatException& e) {
            // One bad place leaves the others readable; the file is kept before the next write.
            stored.damage = e.message();
        }
    }
    sortNewestFirst(stored.places);
    co_return stored;
}

QCoro::Task<void> PlaceRepository::write(std::vector<Place> places, std::optional<QString> damage) {
    if (damage) {
        auto keptAs = co_await store_->setAside(key_, timeSuffix(clock_()));
        if (keptAs) {
            AppErrors::report(
                FormatException(QStringLiteral("Unreadable places file kept as %1 (%2)").arg(*keptAs, *damage)),
                std::nullopt, QStringLiteral("places"));
        }
    }
    // Newest first, so the limit below drops the places unused for longest.
    sortNewestFirst(places);
    Json list = Json::array();
    int others = 0;
    for (const Place& p : places) {
        // The counter moves only for places that are not favourites. With 12 of those, the ones
        // counted 0 to 9 stay and the last two go, however many favourites lie between them.
        if (!p.favorite && others++ >= kKeptOthers) continue;
        list.push_back(p.toMap());
    }
    co_await store_->write(key_, encodeJson(list));
}

QCoro::Task<std::vector<Place>> PlaceRepository::list() {
    Stored stored = co_await read();
    co_return std::move(stored.places);
}

QCoro::Task<Place> PlaceRepository::use(GeoPoint point, std::optional<QString> name) {
    // Held until the coroutine ends, across every wait. Released earlier, another change could
    // read the old list and overwrite this one.
    auto guard = co_await changes_.lock();
    Stored stored = co_await read();
    const DateTime now = clock_();

    // The list is newest first, so the first match is the most recently used place in range, not
    // the nearest: one 14 m away used today wins over one 2 m away used yesterday.
    const Place* found = nullptr;
    for (const Place& p : stored.places) {
        if (distanceBetween(p.point(), point) <= kReuseMeters) {
            found = &p;
            break;
        }
    }
    Place used;
    if (found) {
        // A reused place keeps its identifier, stored position and favourite flag; the position
        // passed in is not saved, so the place does not drift with repeated use.
        used = *found;
        if (name) used.name = *name;
    } else {
        // A clock set back could repeat an identifier; never let a new place replace an old one.
        QString id = toBase36(now.microsSinceEpoch());
        auto taken = [&](const QString& candidate) {
            return std::any_of(stored.places.begin(), stored.places.end(),
                               [&](const Place& p) { return p.id == candidate; });
        };
        while (taken(id)) id += QLatin1Char('x');
        used = Place{id, name ? *name : defaultName(point), point.lat, point.lng, false, now};
    }
    used.usedAt = now;

    // Put first because the sort is stable: among equal times the place just used stays ahead.
    std::vector<Place> next{used};
    for (const Place& p : stored.places) {
        if (p.id != used.id) next.push_back(p);
    }
    co_await write(std::move(next), stored.damage);
    co_return used;
}

// The caller's whole place replaces the stored one, including its name, position and time. A place
// whose flag is cleared counts towards the limit again, so this same write may drop it.
QCoro::Task<Place> PlaceRepository::setFavorite(Place place, bool favorite) {
    auto guard = co_await changes_.lock();
    Stored stored = co_await read();
    const Place changed = place.withFavorite(favorite);
    std::vector<Place> next = stored.places;
    bool replaced = false;
    for (Place& p : next) {
        if (p.id == changed.id) {
            p = changed;
            replaced = true;
        }
    }
    if (!replaced) next.push_back(changed);
    co_await write(std::move(next), stored.damage);
    co_return changed;
}

QCoro::Task<void> PlaceRepository::remove(QString id) {
    auto guard = co_await changes_.lock();
    Stored stored = co_await read();
    std::vector<Place> next;
    for (const Place& p : stored.places) {
        if (p.id != id) next.push_back(p);
    }
    co_await write(std::move(next), stored.damage);
}

QCoro::Task<int> PlaceRepository::merge(std::vector<Place> places) {
    auto guard = co_await changes_.lock();
    Stored stored = co_await read();
    std::set<QString> ids;
    // Stored identifiers go in first, so a stored place wins over an incoming one with the same
    // identifier.
    for (const Place& p : stored.places) ids.insert(p.id);
    std::vector<Place> next = stored.places;
    int taken = 0;
    for (const Place& p : places) {
        // insert() also drops a second place with the same identifier from the same batch.
        if (ids.insert(p.id).second) {
            next.push_back(p);
            // Counts places before write() trims the list, so some of those counted may not be
            // kept.
            ++taken;
        }
    }
    co_await write(std::move(next), stored.damage);
    co_return taken;
}

PlaceRepository placeRepositoryAt(PathGetter file, Clock clock) {
    return PlaceRepository(std::make_shared<FileBlobStore>(std::move(file)), QStringLiteral("places.json"),
                           std::move(clock));
}

}  // namespace route_core
