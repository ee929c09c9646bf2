/*
 * Picks the active entry by a linear search for the selected id, so an id no longer in the list
 * falls back to the first entry rather than none.
 */
#include "features/routes/application/active_saved_route.h"

namespace vepra {

using route_core::SavedRoute;

std::optional<SavedRoute> activeSavedRouteOf(const AsyncValue<SavedRouteList>& routes,
                                             const std::optional<QString>& selected) {
    const SavedRouteList* list = routes.valueOrNull();
    if (!list || list->empty()) return std::nullopt;
    if (selected) {
        for (const SavedRoute& r : *list) {
            if (r.id == *selected) return r;
        }
    }
    return list->front();
}

}  // namespace vepra
