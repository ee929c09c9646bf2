#pragma once

#include "features/devices/domain/device.h"

#include <optional>

namespace vepra {

// What a run's start is decided on.
struct StartFacts {
    bool editing = false;  // an edit of the route is open
    const Device* device = nullptr;
    bool hasRoute = false;
    bool hasSavedRoute = false;
};

// Why a run cannot start, in the order the rule looks.
enum class StartRefusal { editing, noDevice, deviceNotReady, noRoute, androidNeedsSavedRoute };

// The one rule the player panel and the control interface's /play start a run by: no edit open, a
// ready phone, a loaded route, and for an Android phone a saved route (the companion app plays
// only saved routes). Nothing when the run may start.
std::optional<StartRefusal> startRefusal(const StartFacts& facts);

}  // namespace vepra
