/*
 * Keeps the line of the active saved route loaded. A change of the active entry leads to a reload,
 * which clears the old line, takes a new ticket and starts a detached load; the result is
 * published only if its ticket is still the newest. Callers either listen for changes or await
 * future().
 */
#include "features/routes/application/active_route.h"

#include "features/common/application/detached_task.h"
#include "features/common/application/next_change.h"
#include "foundation/core/errors.h"
#include "foundation/core/on_worker.h"

#include <QPointer>

namespace vepra {

using route_core::GeoRoute;
using route_core::SavedRoute;

ActiveRoute::ActiveRoute(ActiveSavedRoute& active, route_core::RouteRepository& repository, QObject* parent)
    : StateNotifier(AsyncValue<std::optional<GeoRoute>>::loading(), parent),
      active_(active),
      repository_(repository) {
    QObject::connect(&active_, &Notifier::changed, this, [this] {
        // An entry that only learnt when it was last played keeps its line.
        const auto& saved = active_.value();
        // After a failed load the same entry is tried again, since an equal entry does not mean
        // that its line was loaded.
        if (saved && loadedFor_ && lineOf(*saved) == *loadedFor_ && !state().hasError()) return;
        reload();
    });
    reload();
}

SavedRoute ActiveRoute::lineOf(const SavedRoute& saved) { return saved.withLastPlayedAt(std::nullopt); }

void ActiveRoute::invalidate() { reload(); }

void ActiveRoute::reload() {
    // The ticket is taken before the early return below, so clearing the active route also
    // outdates a load still running.
    const RunTicket ticket = loads_.next();
    const auto& saved = active_.value();
    loadedFor_ = saved ? std::optional<SavedRoute>(lineOf(*saved)) : std::nullopt;
    line_.reset();
    if (!saved) {
        setState(AsyncValue<std::optional<GeoRoute>>::data(std::nullopt));
        return;
    }
    setState(AsyncValue<std::optional<GeoRoute>>::loading());
    runDetached(load(ticket, *saved), QStringLiteral("routes"));
}

// The entry is taken by value because the coroutine needs it after the caller's reference may have
// changed.
QCoro::Task<void> ActiveRoute::load(RunTicket ticket, SavedRoute saved) {
    AsyncValue<std::optional<GeoRoute>> next;
    std::shared_ptr<const GeoRoute> line;
    try {
        auto loading = repository_.load(saved);
        GeoRoute route = co_await std::move(loading);
        // Copied on the pool: a long route's copy would hold this thread.
        auto sharing = foundation::onWorker([&route] { return std::make_shared<const GeoRoute>(route); });
        // The worker reads the route by reference, so it may only be moved from after this await.
        line = co_await std::move(sharing);
        next = AsyncValue<std::optional<GeoRoute>>::data(std::move(route));
    } catch (...) {
        next = AsyncValue<std::optional<GeoRoute>>::failure(std::current_exception());
    }
    // A load for an entry that is no longer the active one is dropped.
    if (!ticket.current()) co_return;
    // Set before the state, so that listeners woken by the change find the matching line.
    line_ = std::move(line);
    setState(std::move(next));
}

QCoro::Task<std::optional<GeoRoute>> ActiveRoute::future() {
    QPointer<ActiveRoute> self(this);
    while (self && state().isLoading()) co_await nextChange(*this);
    if (!self) throw foundation::StateError(QStringLiteral("The active route is gone"));
    if (state().hasError()) std::rethrow_exception(state().error());
    // Neither loading nor failed, so a value exists; it is itself empty when no route is active.
    co_return *state().valueOrNull();
}

}  // namespace vepra
