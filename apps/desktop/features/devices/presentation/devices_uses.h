#pragma once

#include "features/common/application/use.h"
#include "features/devices/application/active_device.h"

namespace vepra {

class Devices;
class SelectedDevice;
class Toolchain;

// What the devices page uses. Built by the application's root.
struct DevicesUses {
    Use<ActiveDevice> activeDevice;
    Use<Devices> devices;
    Use<SelectedDevice> selectedDevice;
    Use<Toolchain> toolchain;
};

}  // namespace vepra
