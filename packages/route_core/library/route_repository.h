#pragma once

#include "foundation/core/async_mutex.h"
#include "foundation/core/date_time.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/foundation_names.h"
#include "route_core/library/saved_route.h"
#include "route_core/model/geo_route.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace route_core {

struct BackupRoute;

// The route library: one folder per entry under the store's root, holding `meta.json` and the
// source file `source.<ext>` exactly as it came in. Nothing is kept in memory; every operation
// reads what it needs from disk. An entry exists once its `meta.json` is written, so every
// operation writes the source first and the metadata last; a replace writes the new entry beside
// the old one and switches once it is whole. The first listing of a run finishes or drops what a
// crash left halfway: folders without metadata, undecided replaces, the atomic write's leftovers.
class RouteRepository {
public:
    RouteRepository(std::shared_ptr<BlobStore> store, Clock clock);

    // Every readable entry in the order the store lists its folders (not sorted). An entry that
    // cannot be used (unsafe identifier, missing key, wrong type, unreadable file) is left out
    // and reported under "routes"; the others are still listed.
    QCoro::Task<std::vector<SavedRoute>> list();
    // The entry's route, parsed from its source on a background worker, named as the entry.
    // Throws RouteParseException from the parse, StateError when the source is missing.
    QCoro::Task<GeoRoute> load(SavedRoute route);
    // The entry's source bytes; StateError "No file for route <id>" when there are none.
    QCoro::Task<QByteArray> bytes(SavedRoute route);
    // A new entry from a file's bytes and the route already parsed from them. A taken
    // identifier gets "x" appended until it is free, so no entry is ever overwritten.
    QCoro::Task<SavedRoute> save(QByteArray bytes, QString fileName, QString name, GeoRoute route);
    // Stores an edited route as GPX in place of the entry's source; keeps id, name and dates.
    QCoro::Task<SavedRoute> replace(SavedRoute route, GeoRoute edited);
    // Copies the entry under a new identifier, named "<name> copy".
    QCoro::Task<SavedRoute> duplicate(SavedRoute route);
    // Removes the entry's folder ("delete" in the library's vocabulary).
    QCoro::Task<void> remove(QString id);
    // Records that the entry was played now (by the clock); none when no entry has the id.
    QCoro::Task<std::optional<SavedRoute>> markPlayed(QString id);
    // Stores an entry from a backup unless one with its identifier exists; true when stored.
    QCoro::Task<bool> restore(SavedRoute route, QByteArray bytes);
    // Stores the entries of a backup whose identifiers are free (the first of a repeated one),
    // many at once: a batch's sources are written together, then its metadata together (the
    // store's writeEach), so a crash leaves whole entries only and the disk's syncs are per batch,
    // not per file. Gives how many it stored. Every identifier is checked before anything is
    // written; a failure leaves the batches already written.
    QCoro::Task<int> restore(std::vector<BackupRoute> routes);

    // The preview of a point list: all of up to 80 points, else 79 evenly spread and the last.
    static std::vector<GeoPoint> simplify(const std::vector<GeoPoint>& points);

    // Throws ArgumentError ("id", "not a route id") unless the identifier is safe as a folder name.
    static void checkId(const QString& id);

private:
    // One entry's metadata as read from the store and decoded.
    struct ReadEntry {
        QString folder;
        std::optional<QByteArray> bytes;
        // What the read threw; reported when the entry is listed.
        std::exception_ptr readError;
        // None when the bytes hold no JSON object.
        std::optional<SavedRoute> route;
        // What decoding the object threw.
        std::exception_ptr decodeError;
        // The folder's files, as the tidy found them.
        QStringList files;
        bool decoded = false;
    };

    QCoro::Task<void> writeMeta(SavedRoute route);
    // Tidies every folder and gives the metadata it read of each, as it is once tidied.
    QCoro::Task<std::vector<ReadEntry>> tidy(QStringList folders);
    // Finishes or drops what a crash left of a replace and reads the metadata; none when the
    // folder had none and went.
    QCoro::Task<std::optional<ReadEntry>> tidyEntry(QString folder);
    // Removes the leftovers, and the sources of another format than the metadata's, from a folder.
    QCoro::Task<void> dropStale(QString folder, QStringList files, std::optional<RouteFormat> format);
    // Decodes the entries' bytes, spread over the pool's threads when there are many.
    static void decodeAll(std::vector<ReadEntry>& entries);
    QCoro::Task<void> finishReplace(QString id, QByteArray source, SavedRoute updated);
    QCoro::Task<void> removeQuietly(QString key);
    // A base-36 identifier from the time, with "x" appended while it is taken.
    QCoro::Task<QString> freeId(DateTime time);
    static QString sourceKey(const QString& id, RouteFormat format);
    // walk.kml -> walk.gpx, walk -> walk.gpx, .hidden -> .hidden.gpx.
    static QString gpxFileName(const QString& fileName);
    // Metadata fields computed from the stored bytes and the route.
    static SavedRoute describe(SavedRoute base, const QByteArray& bytes, const GeoRoute& route);

    std::shared_ptr<BlobStore> store_;
    Clock clock_;
    AsyncMutex writes_;
    std::shared_ptr<std::set<QString>> reported_ = std::make_shared<std::set<QString>>();
    std::shared_ptr<bool> tidied_ = std::make_shared<bool>(false);
};

// The route library over a folder, with the given clock.
RouteRepository routeRepositoryIn(PathGetter folder, Clock clock = systemClock());

}  // namespace route_core
