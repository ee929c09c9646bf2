#pragma once

#include "route_core/model/geo_route.h"
#include "route_core/model/route_format.h"

#include <QByteArray>
#include <QString>

namespace route_core {

// Saved routes as files for the user and for the library: GPX with the stops and their pauses,
// or KML.
class RouteExport {
public:
    // The namespace of the product's GPX extension; the reader finds `pause` by local name.
    static constexpr char kExtensionNamespace[] = "https://vepra.app/xmlns/gpx/1";

    static QByteArray gpx(const GeoRoute& route);
    static QByteArray kml(const GeoRoute& route);
    // KML for kml, GPX for every other format.
    static QByteArray write(const GeoRoute& route, RouteFormat format);
    // The trimmed name with characters that file systems refuse replaced by "_", "route" when
    // empty, and the format's extension.
    static QString fileName(const QString& name, RouteFormat format);
};

}  // namespace route_core
