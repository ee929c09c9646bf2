/*
 * Asks the geo service for the computer's position and keeps the latest answer for the screens. A
 * first watch and a refresh share one read, which takes a number, waits, and stores and announces
 * its answer unless a newer read has begun.
 */
#include "features/directions/application/real_location.h"

#include "features/common/application/detached_task.h"
#include "features/places/application/places_providers.h"

#include <QPointer>

namespace vepra {

RealLocation::RealLocation(GeoApi& geo, QObject* parent) : Notifier(parent), geo_(geo) {}

void RealLocation::watch() {
    if (started_) return;
    started_ = true;
    // The pointer is a parameter because the coroutine copies parameters into its frame; a capture
    // would die with the temporary lambda.
    runDetached([](QPointer<RealLocation> self) -> QCoro::Task<void> {
        if (!self) co_return;
        auto reading = self->read();
        co_await std::move(reading);
    }(QPointer<RealLocation>(this)), QStringLiteral("places"));
}

QCoro::Task<std::optional<route_core::GeoPoint>> RealLocation::refresh() {
    started_ = true;
    auto reading = read();
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<route_core::GeoPoint>> RealLocation::read() {
    const int number = ++generation_;
    QPointer<RealLocation> self(this);
    std::optional<route_core::GeoPoint> found;
    try {
        auto asking = geo_.lastKnown();
        found = co_await std::move(asking);
    } catch (...) {
        // Any failure means the position cannot be had.
        found.reset();
    }
    if (!self) co_return found;
    // A first answer of none is still announced, since loaded_ changes. With reads 1 and 2
    // running, answer 1 goes back to its caller but is not stored.
    if (number == generation_ && (value_ != found || !loaded_)) {
        value_ = found;
        loaded_ = true;
        emit changed();
    }
    co_return found;
}

std::unique_ptr<RealLocation> makeRealLocation(ProviderContainer& c) {
    return std::make_unique<RealLocation>(c.read(geoApiProvider));
}

}  // namespace vepra
