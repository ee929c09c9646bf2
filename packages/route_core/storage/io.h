#pragma once

#include "route_core/core/date_time.h"
#include "route_core/library/route_repository.h"
#include "route_core/place/place_repository.h"
#include "route_core/storage/directory_blob_store.h"

namespace route_core {

// The application support folder (QStandardPaths' application data folder), asked anew at
// every call. Tests pass their own getters instead.
PathGetter applicationSupportFolder();
// A getter of a path under another getter's folder: `under(support, "routes")`.
PathGetter under(PathGetter folder, QString name);

// The route library over a folder, with the given clock.
RouteRepository routeRepositoryIn(PathGetter folder, Clock clock = systemClock());
// The places list kept in one file, under the key "places.json".
PlaceRepository placeRepositoryAt(PathGetter file, Clock clock = systemClock());

}  // namespace route_core
