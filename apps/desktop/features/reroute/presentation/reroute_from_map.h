#pragma once

#include "features/common/application/provider_container.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>
#include <QPoint>

class QWidget;

namespace vepra {

// Asks at the pointer how to reroute to the map point and sends the playing route there by
// road. Returns when the reroute has ended or failed; a failure shows in the snack bar, one for
// a missing routing service with "Open Settings" until it is dismissed.
QCoro::Task<void> rerouteFromMap(ProviderContainer& container, QWidget* context, route_core::GeoPoint point,
                                 QPoint global);

// Puts the reroute menu and its progress card on the routes page's map.
void bindRerouteSeams(ProviderContainer& container);

}  // namespace vepra
