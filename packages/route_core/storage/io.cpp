/*
 * Wires path getters to the stores and repositories that use them, passing the getters on uncalled
 * so that a path is worked out when it is needed.
 */
#include "route_core/storage/io.h"

#include "route_core/storage/file_blob_store.h"

#include <QStandardPaths>

namespace route_core {

PathGetter applicationSupportFolder() {
    return [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); };
}

// The result calls folder() anew each time: with a folder of "/data" and the name "routes" it
// gives "/data/routes".
PathGetter under(PathGetter folder, QString name) {
    return [folder = std::move(folder), name = std::move(name)] { return folder() + QLatin1Char('/') + name; };
}

RouteRepository routeRepositoryIn(PathGetter folder, Clock clock) {
    return RouteRepository(std::make_shared<DirectoryBlobStore>(std::move(folder)), std::move(clock));
}

PlaceRepository placeRepositoryAt(PathGetter file, Clock clock) {
    return PlaceRepository(std::make_shared<FileBlobStore>(std::move(file)), QStringLiteral("places.json"),
                           std::move(clock));
}

}  // namespace route_core
