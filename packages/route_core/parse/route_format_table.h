#pragma once

#include "route_core/model/geo_route.h"
#include "route_core/model/route_format.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

namespace route_core {

// Everything known of one route format, in one row: the functions of route_format.h and the
// readers all answer from this table.
struct RouteFormatInfo {
    RouteFormat format;
    // The stored value name, which is also the extension written.
    const char* name;
    const char* label;
    // Extensions that name the format when a file is read (lower case, without the dot).
    std::array<const char*, 2> extensions;
    // What a file of the format is searched for, as a failure to find a route lists it.
    std::array<const char*, 3> expected;
    // Reads a file's bytes; the fallback name is the route's when the file names none.
    GeoRoute (*read)(const QByteArray& bytes, const QString& fallbackName);

    QStringList expectedTexts() const;
};

const std::array<RouteFormatInfo, 4>& routeFormatTable();
const RouteFormatInfo& routeFormatInfo(RouteFormat format);

}  // namespace route_core
