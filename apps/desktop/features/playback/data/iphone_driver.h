#pragma once

#include "features/devices/domain/device.h"
#include "features/toolchain/data/process_runner.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace vepra {

// Starts pymobiledevice3's location commands for one iPhone, in the tunnel form from iOS 17 on.
// The processes `set` and `playGpx` return belong to the caller, which kills them.
class IphoneDriver {
public:
    explicit IphoneDriver(ProcessRunner& runner, std::chrono::milliseconds clearLimit = std::chrono::seconds(10));

    // Fails with ProcessStartException when the tool cannot be started.
    QCoro::Task<std::unique_ptr<RunningProcess>> set(const Device& device, const route_core::GeoPoint& point);
    QCoro::Task<std::unique_ptr<RunningProcess>> playGpx(const Device& device, const QString& path);

    // Gives the phone its real position back. The result is not read: a missing tool, a
    // failing one or one still running after the limit (then killed) all complete quietly, so a
    // stuck tool cannot hang a stop or the next play.
    QCoro::Task<void> clear(const Device& device);

private:
    // Looked up at every call, so a tool installed meanwhile is found.
    static QString exe();

    ProcessRunner& runner_;
    std::chrono::milliseconds clearLimit_;
};

}  // namespace vepra
