#pragma once

#include "route_core/model/geo_route.h"
#include "route_core/parse/route_parse_exception.h"

#include <QByteArray>
#include <QString>

namespace route_core {

// Reads a KML, KMZ, GPX or GeoJSON file. The format comes from the file name's extension or,
// when that names none, from the first bytes; the route's name is the one in the file, else the
// file's base name. `fileName` may carry folders with either separator.
// Throws RouteParseException when the file cannot be used. Pure; safe on any thread.
GeoRoute parseRouteFile(const QByteArray& bytes, const QString& fileName);

}  // namespace route_core
