#pragma once

#include "features/common/application/notifier.h"
#include "route_core/model/geo_point.h"

#include <optional>

namespace vepra {

struct MapFocusState {
    int n = 0;
    route_core::GeoPoint point;
    bool operator==(const MapFocusState&) const = default;
};

// Camera moves of the places map; the counter makes each request a new state.
class MapFocus : public StateNotifier<std::optional<MapFocusState>> {
public:
    using StateNotifier::StateNotifier;
    void fly(route_core::GeoPoint point);

private:
    int counter_ = 0;
};

}  // namespace vepra
