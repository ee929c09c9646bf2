#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/json.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"
#include "route_core/model/route_format.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace route_core {

// The metadata of one library entry, from which the list and the route cards are drawn without
// parsing the source. Stored as `<id>/meta.json`.
struct SavedRoute {
    QString id;
    QString name;
    // The imported file's name; after an edit, that name with the extension ".gpx".
    QString fileName;
    RouteFormat format = RouteFormat::gpx;
    std::int64_t sizeBytes = 0;
    double distanceMeters = 0;
    std::int64_t pointCount = 0;
    // At most 80 points of the line, latitude and longitude only.
    std::vector<GeoPoint> preview;
    // Every waypoint's position, in order, latitude and longitude only.
    std::vector<GeoPoint> stops;
    bool hasAltitude = false;
    DateTime importedAt;
    std::optional<DateTime> lastPlayedAt;

    bool operator==(const SavedRoute&) const = default;

    SavedRoute withId(QString v) const {
        auto r = *this;
        r.id = std::move(v);
        return r;
    }
    SavedRoute withName(QString v) const {
        auto r = *this;
        r.name = std::move(v);
        return r;
    }
    SavedRoute withFileName(QString v) const {
        auto r = *this;
        r.fileName = std::move(v);
        return r;
    }
    SavedRoute withFormat(RouteFormat v) const {
        auto r = *this;
        r.format = v;
        return r;
    }
    SavedRoute withSizeBytes(std::int64_t v) const {
        auto r = *this;
        r.sizeBytes = v;
        return r;
    }
    SavedRoute withDistanceMeters(double v) const {
        auto r = *this;
        r.distanceMeters = v;
        return r;
    }
    SavedRoute withPointCount(std::int64_t v) const {
        auto r = *this;
        r.pointCount = v;
        return r;
    }
    SavedRoute withStops(std::vector<GeoPoint> v) const {
        auto r = *this;
        r.stops = std::move(v);
        return r;
    }
    SavedRoute withHasAltitude(bool v) const {
        auto r = *this;
        r.hasAltitude = v;
        return r;
    }
    SavedRoute withImportedAt(DateTime v) const {
        auto r = *this;
        r.importedAt = v;
        return r;
    }
    SavedRoute withLastPlayedAt(std::optional<DateTime> v) const {
        auto r = *this;
        r.lastPlayedAt = v;
        return r;
    }

    // The `meta.json` object, keys in their stored order.
    Json toMap() const;
    // Throws JsonFieldException for a missing or wrongly typed key or an unknown format, and
    // FormatException for a date that does not parse.
    static SavedRoute fromMap(const Json& map);
};

}  // namespace route_core
