#pragma once

#include <QString>

namespace vepra {

// Identifiers shared with the companion app on Android phones; build settings.
QString companionPackage();
// The launch activity as "<package>/<activity class>".
QString companionActivity();
// The broadcast action that enables the app's server: the package followed by ".API".
QString companionEnableAction();

}  // namespace vepra
