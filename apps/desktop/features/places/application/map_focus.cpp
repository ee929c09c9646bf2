/*
 * Asking twice for the same point gives states numbered 1 and 2, which compare unequal.
 */
#include "features/places/application/map_focus.h"

namespace vepra {

void MapFocus::fly(route_core::GeoPoint point) {
    ++counter_;
    setState(MapFocusState{counter_, std::move(point)});
}

}  // namespace vepra
