#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/json.h"
#include "route_core/foundation_names.h"
#include "route_core/model/geo_point.h"

#include <QString>

namespace route_core {

// A remembered place: where the user held a phone.
struct Place {
    QString id;
    QString name;
    double lat = 0;
    double lng = 0;
    // A favourite is never dropped from the file.
    bool favorite = false;
    DateTime usedAt;

    bool operator==(const Place&) const = default;

    GeoPoint point() const { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

    Place withName(QString v) const {
        auto p = *this;
        p.name = std::move(v);
        return p;
    }
    Place withFavorite(bool v) const {
        auto p = *this;
        p.favorite = v;
        return p;
    }

    // The object of `places.json`: id, name, lat, lng, favorite, usedAt.
    Json toMap() const;
    // Throws JsonFieldException for a missing or wrongly typed key, FormatException for a
    // `usedAt` that does not parse.
    static Place fromMap(const Json& map);
};

}  // namespace route_core
