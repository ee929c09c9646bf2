/*
 * Turns the facts into the first refusal that applies, so an open edit is reported even when no
 * phone is there either.
 */
#include "features/playback/application/start_rule.h"

namespace vepra {

std::optional<StartRefusal> startRefusal(const StartFacts& facts) {
    if (facts.editing) return StartRefusal::editing;
    // The later checks read through this pointer.
    if (!facts.device) return StartRefusal::noDevice;
    if (facts.device->state != DeviceState::ready) return StartRefusal::deviceNotReady;
    if (!facts.hasRoute) return StartRefusal::noRoute;
    if (facts.device->platform == DevicePlatform::android && !facts.hasSavedRoute) {
        return StartRefusal::androidNeedsSavedRoute;
    }
    return std::nullopt;
}

}  // namespace vepra
