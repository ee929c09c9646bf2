#pragma once

#include "tour/tour_shots.h"

#include <functional>
#include <vector>

namespace vepra::tour {

// The directions dialog empty, with suggestions, with a route and with a routing failure, named
// by `number`.
void addDirectionsShots(std::vector<Shot>& shots, const std::function<QString()>& number);

}  // namespace vepra::tour
