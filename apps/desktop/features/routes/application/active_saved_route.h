#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/derived_value.h"
#include "features/routes/application/routes.h"
#include "route_core/library/saved_route.h"

#include <QString>

#include <optional>

namespace vepra {

using ActiveSavedRoute = DerivedValue<std::optional<route_core::SavedRoute>>;

// The entry whose id is selected; else the first listed; none for an empty, unread or failed list.
std::optional<route_core::SavedRoute> activeSavedRouteOf(const AsyncValue<SavedRouteList>& routes,
                                                         const std::optional<QString>& selected);

}  // namespace vepra
