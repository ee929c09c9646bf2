/*
 * Holds the computer's own position as a state that is either loading or data, where data may
 * itself be none. The constructor and `invalidate` start a read, and only the newest read sets the
 * state; `future` waits for that, while `value` looks at once.
 */
#include "features/places/application/real_location.h"

#include "features/common/application/detached_task.h"
#include "features/common/application/next_change.h"
#include "features/places/application/places_start_point.h"
#include "foundation/core/errors.h"

#include <QPointer>

namespace vepra {

RealLocation::RealLocation(GeoApi& geo, QObject* parent)
    : StateNotifier(AsyncValue<OwnLocation>::loading(), parent), geo_(geo) {
    runDetached(read(), QStringLiteral("places"));
}

QCoro::Task<void> RealLocation::read() {
    const RunTicket ticket = reads_.next();
    OwnLocation own;
    try {
        auto reading = readRealLocation(geo_);
        own = co_await std::move(reading);
    } catch (...) {
        // Whatever went wrong, the computer simply has no position to give.
        own.reset();
    }
    // An answer that a newer request overtook is dropped.
    if (!ticket.current()) co_return;
    setState(AsyncValue<OwnLocation>::data(own));
}

void RealLocation::invalidate() {
    // Set before the read starts, so that `future` waits for the new answer and an answer that
    // comes at once is not overwritten.
    setState(AsyncValue<OwnLocation>::loading());
    runDetached(read(), QStringLiteral("places"));
}

QCoro::Task<OwnLocation> RealLocation::future() {
    QPointer<RealLocation> self(this);
    while (self && state().isLoading()) co_await nextChange(*this);
    if (!self) throw foundation::StateError(QStringLiteral("The own location is gone"));
    // This class sets no failure state, so past the loop the pointer is not null; a position that
    // could not be had is data holding none.
    const OwnLocation value = *state().valueOrNull();
    co_return value;
}

OwnLocation RealLocation::value() const {
    const OwnLocation* v = state().valueOrNull();
    return v ? *v : std::nullopt;
}

}  // namespace vepra
