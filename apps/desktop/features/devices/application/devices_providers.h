/*
 * Wires the device feature together: the scanner and watcher feed Devices, and its list joined
 * with the user's selection yields the active device. Each factory reads what it needs from the
 * container, so the dependencies run one way, from the tools up to the derived value.
 */
#pragma once

#include "features/common/application/common_providers.h"
#include "features/common/application/provider_container.h"
#include "features/devices/application/active_device.h"
#include "features/devices/application/devices.h"
#include "features/devices/application/selected_device.h"
#include "features/devices/data/device_scanner.h"
#include "features/devices/data/device_watcher.h"
#include "features/toolchain/application/toolchain_providers.h"

#include <memory>

namespace vepra {

inline const Provider<DeviceScanner> deviceScannerProvider{
    QStringLiteral("deviceScannerProvider"), [](ProviderContainer& c) {
        return std::make_unique<DeviceScanner>(c.read(processRunnerProvider), DeviceScanner::defaultSettings(),
                                               c.read(pmd3LocatorProvider));
    }};

inline const Provider<DeviceWatcher> deviceWatcherProvider{
    QStringLiteral("deviceWatcherProvider"),
    [](ProviderContainer& c) { return std::make_unique<DeviceWatcher>(c.read(schedulerProvider)); }};

// The rescan delay and the retry intervals are not passed, so the constructor's defaults apply:
// one second, and 5 to 60 seconds.
inline const Provider<Devices> devicesProvider{QStringLiteral("devicesProvider"), [](ProviderContainer& c) {
                                                   return std::make_unique<Devices>(c.read(deviceScannerProvider),
                                                                                    c.read(deviceWatcherProvider),
                                                                                    c.read(schedulerProvider));
                                               }};

inline const Provider<SelectedDevice> selectedDeviceProvider{
    QStringLiteral("selectedDeviceProvider"), [](ProviderContainer&) { return std::make_unique<SelectedDevice>(); }};

// Both notifiers are listed as sources and captured by reference, so the choice is made anew when
// either changes, and both must outlive the derived value.
inline const Provider<ActiveDevice> activeDeviceProvider{
    QStringLiteral("activeDeviceProvider"), [](ProviderContainer& c) {
        Devices& devices = c.read(devicesProvider);
        SelectedDevice& selected = c.read(selectedDeviceProvider);
        return std::make_unique<ActiveDevice>(
            std::initializer_list<Notifier*>{&devices, &selected}, [&devices, &selected] {
                // Without a list to read, an empty one is used, so the result is none even when an
                // id is selected.
                const DeviceList* list = devices.state().valueOrNull();
                return chooseActiveDevice(list ? *list : DeviceList{}, selected.state());
            });
    }};

}  // namespace vepra
