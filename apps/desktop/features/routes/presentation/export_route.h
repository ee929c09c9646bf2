#pragma once

#include "features/common/application/use.h"
#include "route_core/library/saved_route.h"
#include "route_core/model/route_format.h"

#include <QCoro/QCoroTask>

class QWidget;

namespace vepra {

class RouteExporter;

// Saves a route as GPX or KML through the save dialog and says how it went in the snack bar:
// "Saved <file>", nothing when cancelled, "Export failed: <error>" for an ordinary failure
// (reported under "routes"). Programming errors reach the caller.
QCoro::Task<void> exportRoute(QWidget* context, Use<RouteExporter> exporter, route_core::SavedRoute route,
                              route_core::RouteFormat format);

}  // namespace vepra
