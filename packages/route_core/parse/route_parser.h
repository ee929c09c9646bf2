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

// The same for a file about to enter the library: one whose points all coincide (a GPX track
// that never moves) is no route either, and fails as the other readers fail on it.
GeoRoute parseUsableRouteFile(const QByteArray& bytes, const QString& fileName);

// The format of a file whose name names none, from its first bytes: a zip is KMZ, "{" opens
// GeoJSON, then "<gpx" and "<kml" anywhere in the first 4096 bytes. Throws "Unsupported file".
RouteFormat sniffRouteFormat(const QByteArray& bytes);

// The name a route takes when its file gives none: the file name without folders and without
// its last extension; "Imported route" when nothing is left.
QString routeFileBaseName(const QString& fileName);

}  // namespace route_core
