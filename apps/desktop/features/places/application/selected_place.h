/*
 * Holds the point picked on the places screen and passes it on to the map's camera when the pick
 * asks for that.
 */
#pragma once

#include "features/common/application/notifier.h"
#include "features/places/application/map_focus.h"
#include "route_core/model/geo_point.h"

#include <QString>

#include <optional>

namespace vepra {

struct SelectedPlaceState {
    bool fly = false;
    std::optional<QString> name;
    route_core::GeoPoint point;
    // Two picks with the same point, name and `fly` compare equal, as there is no counter here.
    bool operator==(const SelectedPlaceState&) const = default;
};

// The point the user picked on the places screen.
class SelectedPlace : public StateNotifier<std::optional<SelectedPlaceState>> {
public:
    explicit SelectedPlace(MapFocus& focus, QObject* parent = nullptr)
        : StateNotifier(std::nullopt, parent), focus_(focus) {}
    void select(route_core::GeoPoint point, bool fly = false, std::optional<QString> name = std::nullopt);

private:
    // Held by reference, so it must outlive this object.
    MapFocus& focus_;
};

}  // namespace vepra
