#pragma once

#include "features/common/application/use.h"

namespace vepra {

class RoutingKey;

// What the routing screens use: the key that picks the routing service.
// Built by the application's root.
struct RoutingUses {
    Use<RoutingKey> routingKey;
};

}  // namespace vepra
