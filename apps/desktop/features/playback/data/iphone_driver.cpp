/*
 * Builds pymobiledevice3 argument lists through Pmd3 and hands them to the process runner. Setting
 * a point and playing a track pass the started process on to the caller, while clearing runs the
 * tool to its end under a time limit.
 */
#include "features/playback/data/iphone_driver.h"

#include "features/toolchain/data/pmd3.h"

namespace vepra {

IphoneDriver::IphoneDriver(ProcessRunner& runner, std::chrono::milliseconds clearLimit)
    : runner_(runner), clearLimit_(clearLimit) {}

QString IphoneDriver::exe() {
    // Falling back to the bare name leaves the failure to the runner, so a missing tool needs no
    // error path here.
    return which(QStringLiteral("pymobiledevice3")).value_or(QStringLiteral("pymobiledevice3"));
}

QCoro::Task<std::unique_ptr<RunningProcess>> IphoneDriver::set(const Device& device,
                                                               const route_core::GeoPoint& point) {
    const QStringList arguments = Pmd3::set(device.id, device.isIos17OrLater(), point.lat, point.lng);
    co_return co_await runner_.start(exe(), arguments);
}

QCoro::Task<std::unique_ptr<RunningProcess>> IphoneDriver::playGpx(const Device& device, const QString& path) {
    const QStringList arguments = Pmd3::playGpx(device.id, path, device.isIos17OrLater());
    co_return co_await runner_.start(exe(), arguments);
}

QCoro::Task<void> IphoneDriver::clear(const Device& device) {
    const QStringList arguments = Pmd3::clear(device.id, device.isIos17OrLater());
    try {
        // Only the two exceptions below are swallowed; any other still reaches the awaiting
        // caller.
        co_await runner_.run(exe(), arguments, clearLimit_);
    } catch (const ProcessStartException&) {
    } catch (const ProcessTimeoutException&) {
    }
}

}  // namespace vepra
