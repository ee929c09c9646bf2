#include "route_core/library/route_repository.h"

#include "foundation/core/ids.h"
#include "foundation/core/on_worker.h"
#include "foundation/events/app_errors.h"
#include "foundation/storage/file_system_exception.h"
#include "route_core/backup/library_backup.h"
#include "route_core/export/route_export.h"
#include "route_core/parse/route_parser.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace route_core {
namespace {

const QString kMetaName = QStringLiteral("meta.json");
// A replace writes the new entry beside the old one first; once its metadata is there the replace
// is decided, and a start-up after a crash finishes it.
const QString kPendingSource = QStringLiteral("pending-source");
const QString kPendingMeta = QStringLiteral("pending-meta.json");
// How many entries a listing reads before it decodes them, so their bytes need not all be held.
constexpr qsizetype kEntriesAtOnce = 512;
// How many entries a restore writes together: each batch costs two syncs of the disk, and a sync
// waits for whatever else the disk was given meanwhile.
constexpr std::size_t kRestoredAtOnce = 4096;
// Metadata holds 80 preview points and the stops: far below this even for routes of many stops.
// A larger file is no metadata this library wrote.
constexpr qint64 kMaxMetaBytes = qint64(64) << 20;

bool isSourceName(const QString& name) {
    if (!name.startsWith(QLatin1String("source."))) return false;
    return routeFormatFromName(name.mid(7)).has_value();
}

// Files the library itself writes, or leaves when a write is cut off: the atomic write's
// temporary files carry the final name and a suffix.
bool isLeftover(const QString& name) {
    if (name == kMetaName || name == kPendingSource || name == kPendingMeta || isSourceName(name)) return false;
    return name.startsWith(kMetaName + QLatin1Char('.')) || name.startsWith(QLatin1String("source.")) ||
           name.startsWith(QLatin1String("pending-"));
}

std::vector<GeoPoint> latLngOnly(const std::vector<GeoPoint>& points) {
    std::vector<GeoPoint> out;
    out.reserve(points.size());
    for (const GeoPoint& p : points) out.push_back(GeoPoint{p.lat, p.lng, std::nullopt, std::nullopt});
    return out;
}

void reportSkipped(const QString& folder, const QString& reason) {
    AppErrors::report(FormatException(QStringLiteral("Library entry \"%1\" skipped: %2").arg(folder, reason)),
                      std::nullopt, QStringLiteral("routes"));
}

}  // namespace

RouteRepository::RouteRepository(std::shared_ptr<BlobStore> store, Clock clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

void RouteRepository::checkId(const QString& id) {
    // Besides the dot names and separators, anything outside the identifiers this library makes
    // is refused: an identifier becomes a folder name.
    const QString trimmed = id.trimmed();
    const bool refused = trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..") ||
                         id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) || !isSafeIdentifier(id);
    if (refused) throw ArgumentError::withText(QStringLiteral("id"), QStringLiteral("not a route id"), id);
}

QString RouteRepository::sourceKey(const QString& id, RouteFormat format) {
    return id + QStringLiteral("/source.") + routeFormatExtension(format);
}

std::vector<GeoPoint> RouteRepository::simplify(const std::vector<GeoPoint>& points) {
    constexpr std::size_t kMax = 80;
    const std::size_t n = points.size();
    if (n <= kMax) return latLngOnly(points);
    std::vector<GeoPoint> out;
    out.reserve(kMax);
    const double step = static_cast<double>(n) / static_cast<double>(kMax - 1);
    for (std::size_t i = 0; i < kMax - 1; ++i) {
        const auto index = static_cast<std::size_t>(std::floor(step * static_cast<double>(i)));
        const GeoPoint& p = points[index];
        out.push_back(GeoPoint{p.lat, p.lng, std::nullopt, std::nullopt});
    }
    out.push_back(GeoPoint{points.back().lat, points.back().lng, std::nullopt, std::nullopt});
    return out;
}

SavedRoute RouteRepository::describe(SavedRoute base, const QByteArray& bytes, const GeoRoute& route) {
    base.format = route.format;
    base.sizeBytes = bytes.size();
    base.distanceMeters = route.distanceMeters();
    base.pointCount = static_cast<std::int64_t>(route.points.size());
    base.preview = simplify(route.points);
    std::vector<GeoPoint> stops;
    stops.reserve(route.waypoints.size());
    for (const Waypoint& w : route.waypoints) stops.push_back(GeoPoint{w.point.lat, w.point.lng, {}, {}});
    base.stops = std::move(stops);
    base.hasAltitude =
        std::any_of(route.points.begin(), route.points.end(), [](const GeoPoint& p) { return p.altitude.has_value(); });
    return base;
}

QCoro::Task<void> RouteRepository::finishReplace(QString id, QByteArray source, SavedRoute updated) {
    co_await store_->write(sourceKey(id, updated.format), source);
    co_await writeMeta(updated);
    for (RouteFormat f : kAllRouteFormats)
        if (f != updated.format) co_await store_->remove(sourceKey(id, f));
    co_await store_->remove(id + QLatin1Char('/') + kPendingSource);
    co_await store_->remove(id + QLatin1Char('/') + kPendingMeta);
}

QCoro::Task<std::optional<RouteRepository::ReadEntry>> RouteRepository::tidyEntry(QString folder) {
    const QString dir = folder + QLatin1Char('/');
    QStringList files = co_await store_->files(folder);
    if (files.contains(kPendingMeta)) {
        // A replace decided before a crash: finish it, or drop it when its record cannot be used.
        std::optional<SavedRoute> updated;
        try {
            const auto bytes = co_await store_->read(dir + kPendingMeta);
            const Json map = bytes ? decodeJson(*bytes) : Json();
            if (map.is_object()) updated = SavedRoute::fromMap(map);
        } catch (const FormatException&) {
        }
        std::optional<QByteArray> source = co_await store_->read(dir + kPendingSource);
        if (!source && updated) source = co_await store_->read(sourceKey(folder, updated->format));
        if (updated && updated->id == folder && source) {
            co_await finishReplace(folder, *source, *updated);
        } else {
            co_await store_->remove(dir + kPendingSource);
            co_await store_->remove(dir + kPendingMeta);
        }
        files = co_await store_->files(folder);
    } else if (files.contains(kPendingSource)) {
        co_await store_->remove(dir + kPendingSource);
        files.removeAll(kPendingSource);
    }
    if (!files.contains(kMetaName)) {
        // Made up to its source and no further: no entry ever pointed at it.
        co_await store_->deleteFolder(folder);
        co_return std::nullopt;
    }
    ReadEntry entry;
    entry.folder = folder;
    entry.bytes = co_await store_->read(dir + kMetaName);
    entry.files = std::move(files);
    co_return entry;
}

QCoro::Task<void> RouteRepository::dropStale(QString folder, QStringList files, std::optional<RouteFormat> format) {
    const QString dir = folder + QLatin1Char('/');
    for (const QString& name : files) {
        const bool staleSource =
            format && isSourceName(name) && name != QStringLiteral("source.") + routeFormatExtension(*format);
        if (isLeftover(name) || staleSource) co_await store_->remove(dir + name);
    }
}

void RouteRepository::decodeAll(std::vector<ReadEntry>& entries) {
    // Never throws: a worker's exception would reach the pool.
    auto decode = [](ReadEntry& entry) {
        if (entry.decoded) return;
        entry.decoded = true;
        if (!entry.bytes) return;
        try {
            Json map;
            try {
                map = decodeJson(*entry.bytes);
            } catch (const FormatException&) {
                return;  // no JSON: the entry is left out, unreported
            }
            if (map.is_object()) entry.route = SavedRoute::fromMap(map);
        } catch (...) {
            entry.decodeError = std::current_exception();
        }
        entry.bytes = QByteArray();  // only that there were bytes matters now
    };
    // Decoding is most of a listing's time; a few entries are not worth the threads.
    constexpr std::size_t kSpreadFrom = 32;
    if (entries.size() < kSpreadFrom) {
        for (ReadEntry& entry : entries) decode(entry);
    } else {
        QtConcurrent::blockingMap(&foundation::innerWorkers(), entries, decode);
    }
}

QCoro::Task<std::vector<RouteRepository::ReadEntry>> RouteRepository::tidy(QStringList folders) {
    // Under the write lock, so no save of this run is halfway; a folder that a save made after
    // the listing is not among these. What it reads is what the listing lists.
    auto guard = co_await writes_.lock();
    std::vector<ReadEntry> read;
    if (*tidied_) co_return read;
    *tidied_ = true;
    std::vector<ReadEntry> chunk;
    QStringList safe;
    for (qsizetype from = 0; from < folders.size(); from += kEntriesAtOnce) {
        chunk.clear();
        safe.clear();
        for (qsizetype i = from; i < std::min(from + kEntriesAtOnce, folders.size()); ++i)
            if (isSafeIdentifier(folders[i])) safe.push_back(folders[i]);
        // Most folders hold a whole entry and nothing to finish: the store reads them all at once
        // off this thread. The rest are tidied one by one, which meets any fault again as itself.
        auto reading = store_->readEach(safe, kMetaName, kMaxMetaBytes);
        std::vector<FolderRead> reads = co_await std::move(reading);
        for (FolderRead& found : reads) {
            // Metadata that cannot be read (too large, not a file): the listing reports it as
            // that entry's alone.
            const bool unreadable = found.error && found.files.contains(kMetaName) &&
                                    !found.files.contains(kPendingMeta) && !found.files.contains(kPendingSource);
            if (unreadable) {
                ReadEntry entry;
                entry.folder = std::move(found.folder);
                entry.readError = found.error;
                entry.files = std::move(found.files);
                chunk.push_back(std::move(entry));
                continue;
            }
            const bool whole = !found.error && found.files.contains(kMetaName) && !found.files.contains(kPendingMeta) &&
                               !found.files.contains(kPendingSource);
            if (whole) {
                ReadEntry entry;
                entry.folder = std::move(found.folder);
                entry.bytes = std::move(found.bytes);
                entry.files = std::move(found.files);
                chunk.push_back(std::move(entry));
                continue;
            }
            try {
                auto tidying = tidyEntry(found.folder);
                std::optional<ReadEntry> entry = co_await std::move(tidying);
                if (entry) chunk.push_back(std::move(*entry));
            } catch (const FileSystemException& e) {
                reportSkipped(found.folder, QStringLiteral("could not be tidied: ") + e.toString());
            }
        }
        // The format each entry's metadata names says which of its sources are stale.
        decodeAll(chunk);
        for (ReadEntry& entry : chunk) {
            // Metadata that names no format keeps every source.
            std::optional<RouteFormat> format;
            try {
                if (entry.decodeError) std::rethrow_exception(entry.decodeError);
                if (entry.route) format = entry.route->format;
            } catch (const FormatException&) {
            }
            try {
                auto dropping = dropStale(entry.folder, entry.files, format);
                co_await std::move(dropping);
            } catch (const FileSystemException& e) {
                reportSkipped(entry.folder, QStringLiteral("could not be tidied: ") + e.toString());
            }
            read.push_back(std::move(entry));
        }
    }
    co_return read;
}

QCoro::Task<std::vector<SavedRoute>> RouteRepository::list() {
    // Each listing meets the same bad entry again; it is reported once per repository.
    auto skip = [reported = reported_](const QString& folder, const QString& reason) {
        if (reported->insert(folder + QLatin1Char('\n') + reason).second) reportSkipped(folder, reason);
    };
    std::vector<SavedRoute> routes;
    const QStringList folders = co_await store_->folders();
    // The first listing of a run tidies what a crash of an earlier one may have left, and lists
    // the metadata it read then.
    std::vector<ReadEntry> tidied;
    if (!*tidied_) tidied = co_await tidy(folders);
    QHash<QString, std::size_t> tidiedAt;
    for (std::size_t i = 0; i < tidied.size(); ++i) tidiedAt.insert(tidied[i].folder, i);
    routes.reserve(static_cast<std::size_t>(folders.size()));
    std::vector<ReadEntry> chunk;
    QStringList toRead;
    for (qsizetype from = 0; from < folders.size(); from += kEntriesAtOnce) {
        chunk.clear();
        toRead.clear();
        std::vector<std::size_t> readAt;
        for (qsizetype i = from; i < std::min(from + kEntriesAtOnce, folders.size()); ++i) {
            const QString& folder = folders[i];
            if (const auto at = tidiedAt.constFind(folder); at != tidiedAt.cend()) {
                chunk.push_back(std::move(tidied[*at]));
                continue;
            }
            ReadEntry entry;
            entry.folder = folder;
            readAt.push_back(chunk.size());
            toRead.push_back(folder);
            chunk.push_back(std::move(entry));
        }
        if (!toRead.isEmpty()) {
            // Off this thread, each capped, so that no entry's metadata holds up or ends the rest.
            auto reading = store_->readEach(toRead, kMetaName, kMaxMetaBytes);
            std::vector<FolderRead> reads = co_await std::move(reading);
            for (std::size_t k = 0; k < reads.size() && k < readAt.size(); ++k) {
                ReadEntry& entry = chunk[readAt[k]];
                if (reads[k].error) {
                    entry.readError = reads[k].error;
                } else {
                    entry.bytes = std::move(reads[k].bytes);
                }
            }
        }
        decodeAll(chunk);
        for (ReadEntry& entry : chunk) {
            try {
                if (entry.readError) std::rethrow_exception(entry.readError);
                if (!entry.bytes) continue;
                if (entry.decodeError) std::rethrow_exception(entry.decodeError);
                if (!entry.route) continue;
                if (!isSafeIdentifier(entry.route->id)) {
                    skip(entry.folder, QStringLiteral("\"id\" is not a route id"));
                    continue;
                }
                routes.push_back(std::move(*entry.route));
            } catch (const JsonFieldException& e) {
                skip(entry.folder, e.message());
            } catch (const FormatException&) {
                // A date that does not parse: the folder is left out, as unreadable metadata is.
            } catch (const FileSystemException& e) {
                skip(entry.folder, e.toString());
            } catch (const ArgumentError& e) {
                skip(entry.folder, e.toString());
            }
        }
    }
    co_return routes;
}

QCoro::Task<QByteArray> RouteRepository::bytes(SavedRoute route) {
    checkId(route.id);
    // On the pool: a large source would hold the caller's thread for its whole read.
    const QString key = sourceKey(route.id, route.format);
    auto reading = store_->readEach({route.id}, key.mid(route.id.size() + 1), foundation::kMaxReadBytes);
    std::vector<foundation::FolderRead> reads = co_await std::move(reading);
    if (reads.size() == 1 && reads.front().error) std::rethrow_exception(reads.front().error);
    if (reads.size() != 1 || !reads.front().bytes) throw StateError(QStringLiteral("No file for route ") + route.id);
    co_return std::move(*reads.front().bytes);
}

QCoro::Task<GeoRoute> RouteRepository::load(SavedRoute route) {
    QByteArray source = co_await bytes(route);
    // Named on the worker too: a copy of a long route would cost the caller's thread.
    auto parsing = onWorker([source = std::move(source), fileName = route.fileName, name = route.name]() mutable {
        GeoRoute parsed = parseRouteFile(source, fileName);
        // The bytes go as soon as the route is read.
        source = QByteArray();
        parsed.name = name;
        return parsed;
    });
    co_return co_await std::move(parsing);
}

QCoro::Task<QString> RouteRepository::freeId(DateTime time) {
    QString id = toBase36(time.microsSinceEpoch());
    while (co_await store_->exists(id)) id += QLatin1Char('x');
    co_return id;
}

QCoro::Task<void> RouteRepository::writeMeta(SavedRoute route) {
    checkId(route.id);
    // On the pool with its sync: a loaded disk's sync would hold the caller's thread.
    auto writing = store_->writeEach({KeyedBytes{route.id + QLatin1Char('/') + kMetaName, encodeJson(route.toMap())}});
    co_await std::move(writing);
}

QCoro::Task<SavedRoute> RouteRepository::save(QByteArray bytes, QString fileName, QString name, GeoRoute route) {
    auto guard = co_await writes_.lock();
    const DateTime now = clock_();
    const QString id = co_await freeId(now);
    SavedRoute saved;
    saved.id = id;
    const QString trimmed = name.trimmed();
    saved.name = trimmed.isEmpty() ? route.name : trimmed;
    saved.fileName = fileName;
    saved.importedAt = now;
    // A long route's measures and a large file's write are the pool's, not the caller's thread's;
    // the route is let go there too, as freeing a long one takes its time.
    const RouteFormat format = route.format;
    auto describing =
        onWorker([&saved, &bytes, route = std::move(route)] { return describe(std::move(saved), bytes, route); });
    saved = co_await std::move(describing);
    // Handed to the write, which lets them go on the pool: this frame ends on the caller's thread.
    auto writing = store_->writeEach({KeyedBytes{sourceKey(id, format), std::exchange(bytes, QByteArray())}});
    co_await std::move(writing);
    co_await writeMeta(saved);
    co_return saved;
}

QCoro::Task<std::optional<SavedRoute>> RouteRepository::markPlayed(QString id) {
    checkId(id);
    auto locking = writes_.lock();
    auto guard = co_await std::move(locking);
    auto reading = store_->read(id + QLatin1Char('/') + kMetaName);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes) co_return std::nullopt;
    const Json map = decodeJson(*bytes);
    if (!map.is_object()) co_return std::nullopt;
    SavedRoute route = SavedRoute::fromMap(map);
    route.lastPlayedAt = clock_();
    auto writing = writeMeta(route);
    co_await std::move(writing);
    co_return route;
}

QCoro::Task<SavedRoute> RouteRepository::duplicate(SavedRoute route) {
    auto guard = co_await writes_.lock();
    const DateTime now = clock_();
    const QString id = co_await freeId(now);
    const QByteArray source = co_await bytes(route);
    co_await store_->write(sourceKey(id, route.format), source);

    SavedRoute copy = route;
    copy.id = id;
    copy.name = route.name + QStringLiteral(" copy");
    copy.importedAt = now;
    copy.lastPlayedAt = std::nullopt;
    co_await writeMeta(copy);
    co_return copy;
}

QString RouteRepository::gpxFileName(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? fileName.left(dot) : fileName) + QStringLiteral(".gpx");
}

QCoro::Task<SavedRoute> RouteRepository::replace(SavedRoute route, GeoRoute edited) {
    checkId(route.id);
    auto guard = co_await writes_.lock();
    GeoRoute stored = edited.withName(route.name);
    const QByteArray gpx = RouteExport::gpx(stored);
    stored.format = RouteFormat::gpx;

    SavedRoute updated = describe(route, gpx, stored);
    updated.fileName = gpxFileName(route.fileName);
    // The new entry goes beside the old one, its metadata last: until that is written the old
    // entry stands untouched, and once it is the new one is finished, now or after a crash.
    const QString dir = route.id + QLatin1Char('/');
    co_await store_->write(dir + kPendingSource, gpx);
    std::exception_ptr undecided;
    try {
        co_await store_->write(dir + kPendingMeta, encodeJson(updated.toMap()));
    } catch (...) {
        undecided = std::current_exception();
    }
    if (undecided) {
        co_await removeQuietly(dir + kPendingSource);
        std::rethrow_exception(undecided);
    }
    try {
        co_await finishReplace(route.id, gpx, updated);
    } catch (...) {
        // Decided but not finished: the next listing finishes it.
        *tidied_ = false;
        throw;
    }
    co_return updated;
}

QCoro::Task<void> RouteRepository::removeQuietly(QString key) {
    try {
        co_await store_->remove(key);
    } catch (const FileSystemException&) {
        // The next start-up tidies it.
    }
}

QCoro::Task<void> RouteRepository::remove(QString id) {
    checkId(id);
    auto guard = co_await writes_.lock();
    // The entry goes first, as one file: a folder deleted file by file and cut off halfway is
    // then a folder without metadata, which the next start-up clears, never metadata without
    // its source. A decided replace would bring it back, so that goes before it.
    co_await store_->remove(id + QLatin1Char('/') + kPendingMeta);
    co_await store_->remove(id + QLatin1Char('/') + kMetaName);
    co_await store_->deleteFolder(id);
}

QCoro::Task<bool> RouteRepository::restore(SavedRoute route, QByteArray bytes) {
    std::vector<BackupRoute> one;
    one.push_back(BackupRoute{std::move(bytes), std::move(route)});
    auto restoring = restore(std::move(one));
    co_return co_await std::move(restoring) == 1;
}

QCoro::Task<int> RouteRepository::restore(std::vector<BackupRoute> routes) {
    for (const BackupRoute& r : routes) checkId(r.route.id);
    auto guard = co_await writes_.lock();
    struct Batch {
        std::vector<KeyedBytes> sources;
        std::vector<KeyedBytes> metas;
    };
    std::set<QString> seen;
    // The next batch's free entries, their sources and their encoded metadata.
    auto prepare = [this, &routes, &seen](std::size_t from) -> QCoro::Task<Batch> {
        const std::size_t to = std::min(from + kRestoredAtOnce, routes.size());
        QStringList metaKeys;
        metaKeys.reserve(static_cast<qsizetype>(to - from));
        for (std::size_t i = from; i < to; ++i) metaKeys.push_back(routes[i].route.id + QLatin1Char('/') + kMetaName);
        auto asking = store_->existEach(metaKeys);
        const std::vector<bool> taken = co_await std::move(asking);
        Batch batch;
        std::vector<SavedRoute> entries;
        for (std::size_t i = from; i < to; ++i) {
            BackupRoute& r = routes[i];
            if (taken[i - from] || !seen.insert(r.route.id).second) continue;
            batch.sources.push_back(KeyedBytes{sourceKey(r.route.id, r.route.format), std::move(r.bytes)});
            entries.push_back(std::move(r.route));
        }
        auto encoding = onWorker([entries = std::move(entries)] {
            std::vector<KeyedBytes> metas;
            metas.reserve(entries.size());
            for (const SavedRoute& e : entries)
                metas.push_back(KeyedBytes{e.id + QLatin1Char('/') + kMetaName, encodeJson(e.toMap())});
            return metas;
        });
        batch.metas = co_await std::move(encoding);
        co_return batch;
    };
    // Every source of a batch is on disk before any of its metadata: an entry exists once its
    // metadata does, and a folder holding only a source is cleared by the next listing. One batch's
    // metadata is written with the next one's sources, in one write of many files and its syncs.
    int stored = 0;
    if (routes.empty()) co_return 0;
    auto preparing = prepare(0);
    Batch current = co_await std::move(preparing);
    auto firstSources = store_->writeEach(std::move(current.sources));
    co_await std::move(firstSources);
    for (std::size_t from = 0; from < routes.size(); from += kRestoredAtOnce) {
        const std::size_t next = from + kRestoredAtOnce;
        Batch following;
        if (next < routes.size()) {
            auto preparingNext = prepare(next);
            following = co_await std::move(preparingNext);
        }
        const int count = static_cast<int>(current.metas.size());
        std::vector<KeyedBytes> files = std::move(current.metas);
        files.insert(files.end(), std::make_move_iterator(following.sources.begin()),
                     std::make_move_iterator(following.sources.end()));
        following.sources.clear();
        auto writing = store_->writeEach(std::move(files));
        co_await std::move(writing);
        stored += count;
        current = std::move(following);
    }
    co_return stored;
}

RouteRepository routeRepositoryIn(PathGetter folder, Clock clock) {
    return RouteRepository(std::make_shared<DirectoryBlobStore>(std::move(folder)), std::move(clock));
}

}  // namespace route_core
