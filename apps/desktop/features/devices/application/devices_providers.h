#pragma once

#include "features/common/application/async_value.h"
#include "features/common/application/common_providers.h"
#include "features/common/application/derived_value.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/devices/data/device_scanner.h"
#include "features/devices/data/device_watcher.h"
#include "features/devices/domain/device.h"
#include "features/toolchain/application/toolchain_providers.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vepra {

using DeviceList = QList<Device>;

// The phones now connected. Scans at its start and again one second after the last change
// event; a refresh asked for while one runs makes that one scan once more.
class Devices : public StateNotifier<AsyncValue<DeviceList>> {
public:
    Devices(DeviceScanner& scanner, DeviceWatcher& watcher, Scheduler& scheduler,
            std::chrono::milliseconds rescanDelay = std::chrono::seconds(1));
    ~Devices() override;

    // Completes when the list has been replaced, or at once when folded into a running scan.
    QCoro::Task<void> refresh();

private:
    void onChange();

    DeviceScanner& scanner_;
    Scheduler& scheduler_;
    std::chrono::milliseconds rescanDelay_;
    std::unique_ptr<DeviceWatch> watch_;
    std::unique_ptr<ScheduledCall> pendingRescan_;
    bool refreshing_ = false;
    bool again_ = false;
};

// The device id the user picked, or none.
class SelectedDevice : public StateNotifier<std::optional<QString>> {
public:
    void select(std::optional<QString> id) { setState(std::move(id)); }
};

// The selected phone if listed (in any state), else the first ready iPhone, else the first
// ready phone, else none.
std::optional<Device> chooseActiveDevice(const DeviceList& devices, const std::optional<QString>& selectedId);

using ActiveDevice = DerivedValue<std::optional<Device>>;

inline const Provider<DeviceScanner> deviceScannerProvider{
    QStringLiteral("deviceScannerProvider"),
    [](ProviderContainer& c) { return std::make_unique<DeviceScanner>(c.read(processRunnerProvider)); }};

inline const Provider<DeviceWatcher> deviceWatcherProvider{
    QStringLiteral("deviceWatcherProvider"),
    [](ProviderContainer& c) { return std::make_unique<DeviceWatcher>(c.read(schedulerProvider)); }};

inline const Provider<Devices> devicesProvider{QStringLiteral("devicesProvider"), [](ProviderContainer& c) {
                                                   return std::make_unique<Devices>(c.read(deviceScannerProvider),
                                                                                    c.read(deviceWatcherProvider),
                                                                                    c.read(schedulerProvider));
                                               }};

inline const Provider<SelectedDevice> selectedDeviceProvider{
    QStringLiteral("selectedDeviceProvider"), [](ProviderContainer&) { return std::make_unique<SelectedDevice>(); }};

inline const Provider<ActiveDevice> activeDeviceProvider{
    QStringLiteral("activeDeviceProvider"), [](ProviderContainer& c) {
        Devices& devices = c.read(devicesProvider);
        SelectedDevice& selected = c.read(selectedDeviceProvider);
        return std::make_unique<ActiveDevice>(std::initializer_list<Notifier*>{&devices, &selected}, [&devices, &selected] {
            const DeviceList* list = devices.state().valueOrNull();
            return chooseActiveDevice(list ? *list : DeviceList{}, selected.state());
        });
    }};

}  // namespace vepra
