/*
 * Picks one phone in up to three passes of falling preference, so list order decides only between
 * phones of equal rank.
 */
#include "features/devices/application/active_device.h"

namespace vepra {

std::optional<Device> chooseActiveDevice(const DeviceList& devices, const std::optional<QString>& selectedId) {
    if (selectedId) {
        for (const Device& d : devices) {
            if (d.id == *selectedId) return d;
        }
    }
    // A selected id that is no longer listed falls through to here.
    for (const Device& d : devices) {
        if (d.state == DeviceState::ready && d.platform == DevicePlatform::ios) return d;
    }
    for (const Device& d : devices) {
        if (d.state == DeviceState::ready) return d;
    }
    return std::nullopt;
}

}  // namespace vepra
