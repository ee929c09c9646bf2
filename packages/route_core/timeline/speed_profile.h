#pragma once

#include <QString>

#include <vector>

namespace route_core {

// A named travel speed. The label is an identifier ("Walk", "Bike", "Car", "Truck", "Custom"):
// it is stored with a route's player settings and translated only for display.
struct SpeedProfile {
    QString label;
    double kmh = 0;

    bool operator==(const SpeedProfile&) const = default;

    // A typed speed, labelled "Custom".
    static SpeedProfile custom(double kmh);

    static SpeedProfile walk();   // 5 km/h
    static SpeedProfile bike();   // 15 km/h
    static SpeedProfile car();    // 50 km/h, the player's default
    static SpeedProfile truck();  // 40 km/h
    // Walk, Bike, Car, Truck, in this order.
    static const std::vector<SpeedProfile>& presets();

    // Metres per second.
    double metresPerSecond() const { return kmh / 3.6; }
};

}  // namespace route_core
