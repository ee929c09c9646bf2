#pragma once

#include "features/devices/domain/device.h"
#include "features/phone/data/tool_failure.h"
#include "features/toolchain/data/pmd3_locator.h"
#include "features/toolchain/data/process_runner.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vepra {

// Starts pymobiledevice3's location commands for one iPhone, in the tunnel form from iOS 17 on.
// The processes `set` and `playGpx` return belong to the caller, which kills them.
//
// The tool reports the failures it knows by logging an ERROR record, and older releases then
// exit 0, so every call here reads its error output as well as its exit code.
class IphoneDriver {
public:
    struct Limits {
        // Gives the phone its real position back.
        std::chrono::milliseconds clear{std::chrono::seconds(10)};
        // A set that has neither printed its prompt nor ended by then hangs: it is ended and the
        // set fails. Only a hang reaches it; a slow tunnel or a busy computer answers within.
        std::chrono::milliseconds setReady{std::chrono::seconds(60)};
        // Mounting may first download the disk image.
        std::chrono::milliseconds mount{std::chrono::seconds(120)};
    };

    explicit IphoneDriver(ProcessRunner& runner, std::chrono::milliseconds clearLimit = std::chrono::seconds(10));
    IphoneDriver(ProcessRunner& runner, Limits limits, Pmd3Locator locator = {});

    // Completes once the tool holds the position: it printed its prompt, or ended well, as it
    // does before iOS 17. Fails with ProcessStartException when the tool cannot be started and
    // with ToolFailure when it ended with an error or hung past `Limits::setReady`.
    QCoro::Task<std::unique_ptr<RunningProcess>> set(const Device& device, const route_core::GeoPoint& point);
    QCoro::Task<std::unique_ptr<RunningProcess>> playGpx(const Device& device, const QString& path);

    // Gives the phone its real position back. A missing tool or one still running after the
    // limit (then killed) completes quietly, so a stuck tool cannot hang a stop or the next
    // play; gives the tool's error when it reported one.
    QCoro::Task<std::optional<QString>> clear(const Device& device);

    // Mounts the developer disk image; none when it is mounted (also when it already was), else
    // the tool's error. Fails with ProcessStartException when the tool cannot be started.
    QCoro::Task<std::optional<QString>> mount(const Device& device);

private:
    // Looked up at every call, so a tool installed meanwhile is found.
    ToolCommand tool() const { return locator_.findOrBareName(); }

    ProcessRunner& runner_;
    Limits limits_;
    Pmd3Locator locator_;
};

}  // namespace vepra
