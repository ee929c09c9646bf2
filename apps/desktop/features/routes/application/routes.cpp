/*
 * Keeps the in-memory list of saved routes in step with the repository on disk. Each change is a
 * coroutine that finishes its disk work, waits out a read in progress through currentForChange,
 * builds the new list from the state at that moment and publishes it with setState. A QPointer
 * taken at the start tells a resumed coroutine whether the object still exists. Reads carry a
 * ticket, so one overtaken by invalidate does not publish its result.
 */
#include "features/routes/application/routes.h"

#include "features/common/application/detached_task.h"
#include "features/common/application/next_change.h"
#include "features/routes/application/desktop_player_settings.h"
#include "foundation/core/on_worker.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "route_core/export/gpx_writer.h"
#include "route_core/export/route_export.h"
#include "route_core/parse/route_parser.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vepra {

using route_core::GeoRoute;
using route_core::RouteFormat;
using route_core::SavedRoute;

namespace {

// Drops any entry with the id, so a read that already listed a new entry cannot show it twice.
SavedRouteList without(SavedRouteList list, const QString& id) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const SavedRoute& r) { return r.id == id; }), list.end());
    return list;
}

// Blank names fall back after trimming: "  Lake loop " gives "Lake loop", and "   " gives "Route".
QString nameOrRoute(const QString& name) {
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("Route") : trimmed;
}

}  // namespace

Routes::Routes(route_core::RouteRepository& repository, DesktopSettingsMemory& settingsMemory,
               DesktopSettingsStore& settingsStore, QObject* parent)
    : StateNotifier(AsyncValue<SavedRouteList>::loading(), parent),
      repository_(repository),
      settingsMemory_(settingsMemory),
      settingsStore_(settingsStore) {
    // The state is already loading here, so a change requested before the first read ends waits
    // for it in currentForChange.
    runDetached(read(reads_.current()), QStringLiteral("routes"));
}

void Routes::invalidate() {
    // Taking the next ticket first makes a read in progress stale, so its result is dropped even
    // if it ends after the new one.
    const RunTicket ticket = reads_.next();
    setState(AsyncValue<SavedRouteList>::loading());
    runDetached(read(ticket), QStringLiteral("routes"));
}

QCoro::Task<void> Routes::read(RunTicket ticket) {
    AsyncValue<SavedRouteList> next;
    try {
        SavedRouteList list = co_await repository_.list();
        // The comparison is reversed to put the newest first: imports at 9:00, 11:00 and 10:00
        // come out as 11:00, 10:00, 9:00. Equal times keep the repository's order.
        std::stable_sort(list.begin(), list.end(),
                         [](const SavedRoute& a, const SavedRoute& b) { return b.importedAt.isBefore(a.importedAt); });
        next = AsyncValue<SavedRouteList>::data(std::move(list));
    } catch (...) {
        // A failed read becomes the state instead of escaping this detached task, so future can
        // rethrow it to its callers.
        next = AsyncValue<SavedRouteList>::failure(std::current_exception());
    }
    if (!ticket.current()) co_return;
    setState(std::move(next));
}

// Waits in a loop because a change can lead to another loading state, as when invalidate runs
// during a read. After the loop the state holds either a failure or a list.
QCoro::Task<SavedRouteList> Routes::future() {
    QPointer<Routes> self(this);
    while (self && state().isLoading()) co_await nextChange(*this);
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    if (state().hasError()) std::rethrow_exception(state().error());
    co_return *state().valueOrNull();
}

// Unlike future, this does not rethrow a failed read, so a caller that must tell a failure from an
// empty list checks the state itself, as replaceLine does.
QCoro::Task<SavedRouteList> Routes::currentForChange() {
    QPointer<Routes> self(this);
    while (self && state().isLoading()) co_await nextChange(*this);
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    const SavedRouteList* list = state().valueOrNull();
    co_return list ? *list : SavedRouteList{};
}

// An entry that is already listed moves to the front: with a, b, c listed, putting b gives b, a,
// c.
void Routes::putFirst(const SavedRoute& entry, SavedRouteList list) {
    list = without(std::move(list), entry.id);
    list.insert(list.begin(), entry);
    setState(AsyncValue<SavedRouteList>::data(std::move(list)));
}

QCoro::Task<SavedRoute> Routes::importBytes(QString fileName, QByteArray bytes) {
    foundation::AppEvents::log(foundation::AppEvent::routeImported);
    QPointer<Routes> self(this);
    // The lambda captures its own QByteArray and QString, which share their data with the
    // parameters without a deep copy, so the worker does not depend on this coroutine's frame.
    auto parsing = foundation::onWorker([bytes, fileName] { return route_core::parseUsableRouteFile(bytes, fileName); });
    GeoRoute route = co_await std::move(parsing);
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    // Copied out first, since the route itself is moved into the save call below.
    const QString name = route.name;
    SavedRoute saved;
    {
        // Scoped, so the save's frame and its share of the bytes are gone before they are let go.
        auto saving = repository_.save(bytes, fileName, name, std::move(route));
        saved = co_await std::move(saving);
    }
    // The file's bytes are let go on the pool: freeing a large file takes its time.
    auto releasing = foundation::onWorker([held = std::exchange(bytes, QByteArray())]() mutable { held = QByteArray(); });
    co_await std::move(releasing);
    SavedRouteList list = co_await currentForChange();
    putFirst(saved, std::move(list));
    co_return saved;
}

QCoro::Task<SavedRoute> Routes::saveGpx(QString name, QByteArray bytes) {
    QPointer<Routes> self(this);
    const QString fileName = route_core::RouteExport::fileName(name, RouteFormat::gpx);
    // The generated GPX goes through the same parser as an imported file, so a line that gives no
    // usable route throws before anything is stored, and the route handed to the repository is the
    // one the file reads back as.
    const GeoRoute route = route_core::parseUsableRouteFile(bytes, fileName);
    SavedRoute saved = co_await repository_.save(bytes, fileName, name, route);
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    SavedRouteList list = co_await currentForChange();
    putFirst(saved, std::move(list));
    co_return saved;
}

QCoro::Task<SavedRoute> Routes::addDrawn(QString name, std::vector<route_core::GeoPoint> points) {
    const QString trimmed = nameOrRoute(name);
    co_return co_await saveGpx(trimmed, route_core::GpxWriter::track(trimmed, points));
}

QCoro::Task<SavedRoute> Routes::addRouted(GeoRoute route) {
    const QString trimmed = nameOrRoute(route.name);
    co_return co_await saveGpx(trimmed, route_core::RouteExport::gpx(route.withName(trimmed)));
}

QCoro::Task<std::optional<SavedRoute>> Routes::duplicate(QString id) {
    QPointer<Routes> self(this);
    const SavedRouteList before = co_await currentForChange();
    const auto it = std::find_if(before.begin(), before.end(), [&](const SavedRoute& r) { return r.id == id; });
    if (it == before.end()) co_return std::nullopt;
    SavedRoute copy = co_await repository_.duplicate(*it);
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    // Fetched again, because the list may have changed while the repository made the copy.
    SavedRouteList list = without(co_await currentForChange(), copy.id);
    list.push_back(copy);
    setState(AsyncValue<SavedRouteList>::data(std::move(list)));
    co_return copy;
}

QCoro::Task<void> Routes::remove(QString id) {
    QPointer<Routes> self(this);
    // The route on disk goes first: if this throws, the settings and the list stay as they were.
    co_await repository_.remove(id);
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    settingsMemory_.erase(id);
    try {
        co_await settingsStore_.remove(id);
    } catch (...) {
        // The route is gone from disk, so it leaves the list too; a settings entry left behind
        // is never read again.
        foundation::reportCurrent(QStringLiteral("player_settings"));
    }
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    setState(AsyncValue<SavedRouteList>::data(without(co_await currentForChange(), id)));
}

QCoro::Task<void> Routes::markPlayed(QString id) {
    QPointer<Routes> self(this);
    auto marking = repository_.markPlayed(id);
    const std::optional<SavedRoute> updated = co_await std::move(marking);
    if (!updated || !self) co_return;
    auto current = currentForChange();
    SavedRouteList list = co_await std::move(current);
    if (!self) co_return;
    bool listed = false;
    for (SavedRoute& entry : list) {
        if (entry.id != id) continue;
        // Only the play time is taken over, so other fields changed in the meantime keep their
        // newer values in the list.
        entry.lastPlayedAt = updated->lastPlayedAt;
        listed = true;
    }
    if (listed) setState(AsyncValue<SavedRouteList>::data(std::move(list)));
}

QCoro::Task<SavedRoute> Routes::replaceLine(QString id, GeoRoute route) {
    QPointer<Routes> self(this);
    SavedRouteList before = co_await currentForChange();
    // currentForChange turns a failed read into an empty list, so the real cause is rethrown here;
    // otherwise it would surface as "No element".
    if (state().hasError()) std::rethrow_exception(state().error());
    const auto it = std::find_if(before.begin(), before.end(), [&](const SavedRoute& r) { return r.id == id; });
    if (it == before.end()) throw foundation::StateError(QStringLiteral("No element"));
    // The iterator points into `before`, a copy in this coroutine's frame, so a state change
    // during the disk work cannot invalidate it.
    SavedRoute updated = co_await repository_.replace(*it, route);
    if (!self) throw foundation::StateError(QStringLiteral("The route list is gone"));
    // Built on the list as it is now, so changes made meanwhile by other operations stay.
    SavedRouteList list = co_await currentForChange();
    // If the entry was removed during the save, no id matches and the route does not come back
    // into the list.
    for (SavedRoute& entry : list) {
        if (entry.id == id) entry = updated;
    }
    setState(AsyncValue<SavedRouteList>::data(std::move(list)));
    co_return updated;
}

}  // namespace vepra
