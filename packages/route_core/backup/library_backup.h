#pragma once

#include "foundation/core/date_time.h"
#include "route_core/foundation_names.h"
#include "route_core/library/saved_route.h"
#include "route_core/place/place.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace route_core {

// One route of a backup: its source bytes and its metadata, as stored in the library.
struct BackupRoute {
    QByteArray bytes;
    SavedRoute route;
    bool operator==(const BackupRoute&) const = default;
};

struct BackupContents {
    std::vector<Place> places;
    std::vector<BackupRoute> routes;
    bool operator==(const BackupContents&) const = default;
};

// A backup archive: a zip holding a manifest, the places and every route folder.
class LibraryBackup {
public:
    static constexpr int kVersion = 1;

    // The most routes a backup carries: what this writes, its read accepts. Each route is two
    // entries, beside the manifest and the places.
    static constexpr std::int64_t kMaxRoutes = 1'000'000;

    // A backup comes from outside: what reading it may take.
    struct Limits {
        std::int64_t maxEntries = 2 * kMaxRoutes + 2;
        // Uncompressed bytes of every entry read together, and what its JSON entries take once
        // decoded: the memory a read may take stays within a small multiple of this.
        std::int64_t maxTotalBytes = std::int64_t{1} << 30;
    };

    // Throws StateError with a sentence when the backup of a library of these routes (their
    // sources as large as their metadata says) would be one that read() refuses; checked before
    // a backup is collected and again by write().
    static void checkWritable(const std::vector<SavedRoute>& routes, const Limits& limits);
    static void checkWritable(const std::vector<SavedRoute>& routes);
    // The archive: "vepra-backup.json", "places.json", then "routes/<id>/meta.json" and
    // "routes/<id>/source.<ext>" for each route, in the given order. Refuses as checkWritable does.
    static QByteArray write(const DateTime& createdAt, const std::vector<Place>& places,
                            const std::vector<BackupRoute>& routes);
    // Everything or nothing: throws FormatException for a file that is not a backup of a version
    // this reads, is damaged, or is over the limits. A route whose folder or identifier is not a
    // route id, or that repeats an identifier, is left out and reported under "backup".
    static BackupContents read(const QByteArray& bytes, const Limits& limits);
    static BackupContents read(const QByteArray& bytes) { return read(bytes, Limits{}); }
    // True when the bytes are a zip archive holding the manifest; never throws.
    static bool isBackup(const QByteArray& bytes) noexcept;
    // "Vepra backup 2025-03-14.zip".
    static QString fileName(const DateTime& time);
};

}  // namespace route_core
