#pragma once

#include <QString>

#include <optional>

namespace morvek_push {

// What the registration tells the push service about this computer and this build.
struct DeviceInfo {
    QString appVersion;
    std::optional<QString> appBuild;  // sent only when it reads as a whole number
    QString language;                 // the system locale's language code
    std::optional<QString> country;   // its country code, when it has one
    std::optional<QString> osVersion;
    std::optional<QString> deviceModel;
    QString machineId;  // empty when unknown
};

// Reads the system: on Windows the version information and the registry, elsewhere the
// nearest equivalents, so registration works on every desktop.
DeviceInfo readDeviceInfo();

}  // namespace morvek_push
