/*
 * Runs one edit of a saved route at a time, from loading its line to saving or dropping it; an
 * empty state means nothing is being edited. Changes to the line go through edit, which computes a
 * new route and hands it to push to become the next version in the history. Undo and redo only
 * move the position in that history. While a save runs, editable returns null, which blocks
 * selecting, editing, undo and redo.
 */
#include "features/editing/application/route_editor.h"

#include "features/detour/application/detour_drawing.h"
#include "features/routes/application/routes_providers.h"
#include "route_core/edit/route_edit.h"

#include "foundation/events/app_errors.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <memory>

namespace vepra {

using route_core::RouteEditing;

RouteEditor::RouteEditor(route_core::RouteRepository& repository, Routes& routes, SelectedRoute& selected,
                         ActiveRoute& active, DetourDrawing& drawing, QObject* parent)
    : StateNotifier(std::nullopt, parent),
      repository_(repository),
      routes_(routes),
      selected_(selected),
      active_(active),
      drawing_(drawing) {
    // Selecting another route, or none, drops the open edit together with its unsaved versions.
    connect(&selected_, &Notifier::changed, this, [this] {
        if (state() && selected_.state() != state()->saved.id) setState(std::nullopt);
    });
}

std::optional<QString> RouteEditor::editedId() const {
    if (!state()) return std::nullopt;
    return state()->saved.id;
}

// The pointer leads into the notifier's current state, so it must not be used after setState
// replaces that state.
const RouteEditState* RouteEditor::editable() const {
    if (!state() || state()->saving) return nullptr;
    return &*state();
}

QCoro::Task<void> RouteEditor::start(route_core::SavedRoute route) {
    QPointer<RouteEditor> self(this);
    auto loading = repository_.load(route);
    route_core::GeoRoute loaded = co_await std::move(loading);
    // The editor may be destroyed while the route loads, so no member is touched before this
    // check.
    if (!self) co_return;
    drawing_.cancel();
    // The selection moves first: the listener from the constructor then ends an edit of a
    // different route before the new state is set.
    selected_.setState(route.id);
    RouteEditState next;
    next.saved = route;
    next.history = {std::make_shared<const route_core::GeoRoute>(std::move(loaded))};
    setState(std::move(next));
}

void RouteEditor::push(route_core::GeoRoute next, std::optional<int> select) {
    const RouteEditState& now = *state();
    std::vector<int> group;
    if (select) group.push_back(*select);
    // A step that leaves the line as it was updates the selection but adds no version, so undo
    // never lands on an identical line and redo is kept.
    if (next == now.current()) {
        setState(now.withSelected(select).withGroup(std::move(group)));
        return;
    }
    // Versions after the shown one are dropped, which ends redo for them. With 4 versions and at =
    // 1, the first 2 are kept, the new one becomes the third and at becomes 2.
    std::vector<RouteEditState::Version> history(now.history.begin(), now.history.begin() + now.at + 1);
    history.push_back(std::make_shared<const route_core::GeoRoute>(std::move(next)));
    setState(now.withHistory(std::move(history)).withAt(now.at + 1).withSelected(select).withGroup(std::move(group)));
}

void RouteEditor::select(std::optional<int> index, std::vector<int> group) {
    const RouteEditState* now = editable();
    if (!now) return;
    setState(now->withSelected(index).withGroup(index ? std::move(group) : std::vector<int>{}));
}

void RouteEditor::edit(std::function<Edited(const route_core::GeoRoute&)> make) {
    constexpr std::size_t kEditedHere = 200'000;
    const RouteEditState* now = editable();
    if (!now) return;
    // Up to 200,000 points the edit runs at once and the state is new on return; above that it
    // runs on a worker thread and arrives later.
    if (now->current().points.size() <= kEditedHere) {
        Edited edited = make(now->current());
        push(std::move(edited.route), edited.select);
        return;
    }
    struct Outcome {
        std::optional<Edited> edited;
        std::exception_ptr error;
    };
    // The shared pointer keeps the route alive for the worker and also marks which version the
    // result was made from.
    const RouteEditState::Version from = now->currentVersion();
    const QString id = now->saved.id;
    auto* watcher = new QFutureWatcher<std::shared_ptr<Outcome>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, from, id] {
        watcher->deleteLater();
        const std::shared_ptr<Outcome> out = watcher->result();
        const RouteEditState* still = editable();
        // The result is dropped if a save has begun, the edit has ended or another version is
        // shown, since pushing it would overwrite newer work. A changed selection alone does not
        // drop it.
        if (!out || !still || still->saved.id != id || still->currentVersion() != from) return;
        try {
            // Rethrowing here, on the editor's thread, lets the handler below report a worker's
            // failure; the state stays as it was.
            if (out->error) std::rethrow_exception(out->error);
            push(std::move(out->edited->route), out->edited->select);
        } catch (...) {
            foundation::reportCurrent(QStringLiteral("edit_route"));
        }
    });
    watcher->setFuture(QtConcurrent::run([from, make = std::move(make)]() -> std::shared_ptr<Outcome> {
        try {
            auto out = std::make_shared<Outcome>();
            try {
                out->edited = make(*from);
            } catch (...) {
                out->error = std::current_exception();
            }
            return out;
        } catch (...) {
            return nullptr;  // out of memory for the outcome itself
        }
    }));
}

void RouteEditor::insert(route_core::GeoPoint point) {
    edit([point](const route_core::GeoRoute& route) {
        const int i = RouteEditing::nearestSegment(route, point);
        // The new point is selected at i + 1: for nearest segment 3 that is index 4.
        return Edited{RouteEditing::insertPoint(route, i, point), i + 1};
    });
}

void RouteEditor::move(int index, route_core::GeoPoint target, std::vector<int> group) {
    edit([index, target, group = std::move(group)](const route_core::GeoRoute& route) {
        RouteEditing::MovedGroup moved = RouteEditing::moveGroup(route, index, target, group);
        return Edited{std::move(moved.route), moved.index};
    });
}

void RouteEditor::deleteSelected() {
    const RouteEditState* now = editable();
    if (!now || !now->canDelete()) return;
    edit([indices = now->toDelete()](const route_core::GeoRoute& route) {
        return Edited{RouteEditing::removePoints(route, indices), std::nullopt};
    });
}

// Fits the selection to the version now shown. With 10 points, a selected index 9 stays and its
// group shrinks to that point; with 9 points both are cleared.
RouteEditState RouteEditor::clamped(RouteEditState s) const {
    if (s.selected && *s.selected >= static_cast<int>(s.current().points.size())) {
        s.selected.reset();
        s.group.clear();
    } else {
        s.group = s.selected ? std::vector<int>{*s.selected} : std::vector<int>{};
    }
    return s;
}

void RouteEditor::undo() {
    const RouteEditState* now = editable();
    if (!now || now->at <= 0) return;
    setState(clamped(now->withAt(now->at - 1)));
}

void RouteEditor::redo() {
    const RouteEditState* now = editable();
    if (!now || !now->canRedo()) return;
    setState(clamped(now->withAt(now->at + 1)));
}

QCoro::Task<std::optional<route_core::SavedRoute>> RouteEditor::save() {
    if (!state()) co_return std::nullopt;
    // A line undone back to the original counts as unchanged, so the edit closes without writing
    // anything.
    if (!state()->changed()) {
        const route_core::SavedRoute saved = state()->saved;
        setState(std::nullopt);
        co_return saved;
    }
    QPointer<RouteEditor> self(this);
    const QString id = state()->saved.id;
    // The id and line are copied because the state can be replaced during the wait.
    const route_core::GeoRoute line = state()->current();
    setState(state()->withSaving(true));
    std::optional<route_core::SavedRoute> updated;
    try {
        auto replacing = routes_.replaceLine(id, line);
        updated = co_await std::move(replacing);
    } catch (...) {
        // After a failure the edit reopens with its history intact, but only if the same route is
        // still being edited; the caller gets the exception.
        if (self && state() && state()->saved.id == id) setState(state()->withSaving(false));
        throw;
    }
    if (!self) co_return updated;
    // The map and the player show the saved line before the edit ends.
    active_.invalidate();
    try {
        auto reloading = active_.future();
        co_await std::move(reloading);
    } catch (...) {
        // A failed reload shows on the map by itself; the save has happened.
    }
    // The edit may have been cancelled or moved to another route during the reload, and then it is
    // left alone.
    if (self && state() && state()->saved.id == id) setState(std::nullopt);
    co_return updated;
}

void RouteEditor::cancel() {
    if (state()) setState(std::nullopt);
}

std::unique_ptr<RouteEditor> makeRouteEditor(ProviderContainer& c) {
    return std::make_unique<RouteEditor>(c.read(routeRepositoryProvider), c.read(routesProvider),
                                         c.read(selectedRouteProvider), c.read(activeRouteProvider),
                                         c.read(detourDrawingProvider));
}

}  // namespace vepra
