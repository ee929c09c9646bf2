/*
 * Keeps the saved places as a loading, data or failure state filled from the repository. The
 * constructor and `invalidate` start a read without waiting for it, while `use`, `remove` and
 * `setFavorite` await the change and then a read. Each read takes a ticket, and one that is no
 * longer current when it ends leaves the state alone.
 */
#include "features/places/application/places.h"

#include "features/common/application/detached_task.h"
#include "features/common/application/next_change.h"
#include "foundation/core/errors.h"

#include <QPointer>

namespace vepra {

using route_core::GeoPoint;
using route_core::Place;

Places::Places(route_core::PlaceRepository& repository, QObject* parent)
    : StateNotifier(AsyncValue<PlaceList>::loading(), parent), repository_(repository) {
    runDetached(read(), QStringLiteral("places"));
}

QCoro::Task<void> Places::read() {
    const RunTicket ticket = reads_.next();
    AsyncValue<PlaceList> next;
    try {
        next = AsyncValue<PlaceList>::data(co_await repository_.list());
    } catch (...) {
        // A failed read becomes the state instead of an exception, so `use`, `remove` and
        // `setFavorite` still complete when only the rereading fails.
        next = AsyncValue<PlaceList>::failure(std::current_exception());
    }
    // A read that a newer one overtook keeps its older list to itself.
    if (!ticket.current()) co_return;
    setState(std::move(next));
}

void Places::invalidate() {
    setState(AsyncValue<PlaceList>::loading());
    runDetached(read(), QStringLiteral("places"));
}

QCoro::Task<PlaceList> Places::future() {
    QPointer<Places> self(this);
    while (self && state().isLoading()) co_await nextChange(*this);
    // The wait also ends when this object is destroyed, so this check must come before `state()`
    // is touched.
    if (!self) throw foundation::StateError(QStringLiteral("The places are gone"));
    if (state().hasError()) std::rethrow_exception(state().error());
    co_return *state().valueOrNull();
}

QCoro::Task<Place> Places::use(GeoPoint point, std::optional<QString> name) {
    QPointer<Places> self(this);
    auto using_ = repository_.use(point, std::move(name));
    Place place = co_await std::move(using_);
    // The change has completed even if this object went away meanwhile; only the read, which needs
    // its members, is skipped.
    if (self) co_await read();
    co_return place;
}

QCoro::Task<void> Places::remove(QString id) {
    QPointer<Places> self(this);
    auto removing = repository_.remove(std::move(id));
    co_await std::move(removing);
    if (self) co_await read();
}

QCoro::Task<Place> Places::setFavorite(Place place, bool favorite) {
    QPointer<Places> self(this);
    auto setting = repository_.setFavorite(std::move(place), favorite);
    Place changed = co_await std::move(setting);
    if (self) co_await read();
    co_return changed;
}

}  // namespace vepra
