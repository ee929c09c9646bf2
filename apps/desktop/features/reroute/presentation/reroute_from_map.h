#pragma once

#include "features/reroute/presentation/reroute_uses.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QPoint>

class QWidget;

namespace vepra {

// Asks at the pointer how to reroute to the map point and sends the playing route there by
// road. Returns when the reroute has ended or failed; a failure shows in the snack bar, one for
// a missing routing service with "Open Settings" until it is dismissed.
QCoro::Task<void> rerouteFromMap(const RerouteUses& uses, QWidget* context, route_core::GeoPoint point, QPoint global);

}  // namespace vepra
