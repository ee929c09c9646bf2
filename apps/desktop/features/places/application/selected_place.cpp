/*
 * Publishes the picked point first, then moves the camera there if `fly` is set.
 */
#include "features/places/application/selected_place.h"

namespace vepra {

void SelectedPlace::select(route_core::GeoPoint point, bool fly, std::optional<QString> name) {
    setState(SelectedPlaceState{fly, std::move(name), point});
    if (fly) focus_.fly(point);
}

}  // namespace vepra
