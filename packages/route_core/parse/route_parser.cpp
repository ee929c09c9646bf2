#include "route_core/parse/route_parser.h"

namespace route_core {

GeoRoute parseRouteFile(const QByteArray& bytes, const QString& fileName) {
    // The readers land next; until then every file is refused the way an unknown one is.
    throw RouteParseException(QStringLiteral("Unsupported file"), {},
                              {QStringLiteral("KML"), QStringLiteral("KMZ"), QStringLiteral("GPX"),
                               QStringLiteral("GeoJSON")});
}

}  // namespace route_core
