#pragma once

#include "features/common/application/provider_container.h"

namespace vepra {

// Puts the detour section of the player panel and the drawing bar of the map on the routes page.
void bindDetourSeams(ProviderContainer& container);

}  // namespace vepra
