#pragma once

#include "features/common/application/use.h"

namespace vepra {

class AppRouter;
class LiveReroute;

// What a reroute from the map uses. Built by the application's root.
struct RerouteUses {
    Use<AppRouter> appRouter;
    Use<LiveReroute> liveReroute;
};

}  // namespace vepra
