#pragma once

#include "features/common/application/derived_value.h"
#include "features/devices/application/devices.h"
#include "features/devices/domain/device.h"

#include <QString>

#include <optional>

namespace vepra {

// The selected phone if listed (in any state), else the first ready iPhone, else the first
// ready phone, else none.
std::optional<Device> chooseActiveDevice(const DeviceList& devices, const std::optional<QString>& selectedId);

using ActiveDevice = DerivedValue<std::optional<Device>>;

}  // namespace vepra
