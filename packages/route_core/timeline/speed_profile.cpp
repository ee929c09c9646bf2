/*
 * Builds the named speeds and the shared list of presets, which leaves out custom speeds.
 */
#include "route_core/timeline/speed_profile.h"

namespace route_core {

SpeedProfile SpeedProfile::custom(double kmh) { return {QStringLiteral("Custom"), kmh}; }
SpeedProfile SpeedProfile::walk() { return {QStringLiteral("Walk"), 5.0}; }
SpeedProfile SpeedProfile::bike() { return {QStringLiteral("Bike"), 15.0}; }
SpeedProfile SpeedProfile::car() { return {QStringLiteral("Car"), 50.0}; }
SpeedProfile SpeedProfile::truck() { return {QStringLiteral("Truck"), 40.0}; }

const std::vector<SpeedProfile>& SpeedProfile::presets() {
    // Built on the first call and kept until the program exits, so callers may hold the returned
    // reference.
    static const std::vector<SpeedProfile> all = {walk(), bike(), car(), truck()};
    return all;
}

}  // namespace route_core
