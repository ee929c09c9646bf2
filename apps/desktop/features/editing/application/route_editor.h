#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/editing/application/route_edit_state.h"
#include "route_core/library/route_repository.h"
#include "route_core/library/saved_route.h"
#include "route_core/model/geo_point.h"

#include <QCoro/QCoroTask>

#include <functional>

#include <optional>
#include <vector>

namespace vepra {

class ActiveRoute;
class DetourDrawing;
class Routes;
class SelectedRoute;

// The one open edit of a saved route's line, none while nothing is edited. Every change of the
// line is a new version on the history; undo and redo move through it. Selecting another route
// drops the edit without saving. While a save runs, the edit takes no further changes, so nothing
// is lost between the write and the end of the edit.
class RouteEditor : public StateNotifier<std::optional<RouteEditState>> {
public:
    RouteEditor(route_core::RouteRepository& repository, Routes& routes, SelectedRoute& selected, ActiveRoute& active,
                DetourDrawing& drawing, QObject* parent = nullptr);

    // Loads the route and begins its edit; a failed load begins nothing and passes its failure on.
    QCoro::Task<void> start(route_core::SavedRoute route);
    void select(std::optional<int> index, std::vector<int> group = {});
    // Adds the point on the nearest segment and selects it.
    void insert(route_core::GeoPoint point);
    // Moves the point there, drops the rest of its group, and selects it.
    void move(int index, route_core::GeoPoint target, std::vector<int> group = {});
    void deleteSelected();
    void undo();
    void redo();
    // Writes the edited line and ends the edit; the entry as saved, none without an edit. A failed
    // write keeps the edit open and passes its failure on.
    QCoro::Task<std::optional<route_core::SavedRoute>> save();
    void cancel();

    // The saved route being edited, none without an edit.
    std::optional<QString> editedId() const;

private:
    struct Edited {
        route_core::GeoRoute route;
        std::optional<int> select;
    };
    // Makes the next version from the one shown and pushes it: here for a short line, on a worker
    // for a long one (its points' copy would hold the window), then only if the edit still shows
    // the version it was made from.
    void edit(std::function<Edited(const route_core::GeoRoute&)> make);
    void push(route_core::GeoRoute next, std::optional<int> select);
    RouteEditState clamped(RouteEditState state) const;
    // The edit when it takes changes now: open and not saving.
    const RouteEditState* editable() const;

    route_core::RouteRepository& repository_;
    Routes& routes_;
    SelectedRoute& selected_;
    ActiveRoute& active_;
    DetourDrawing& drawing_;
};

std::unique_ptr<RouteEditor> makeRouteEditor(ProviderContainer& c);

// Lives for the whole run, so an edit survives a switch of tabs.
inline const Provider<RouteEditor> routeEditorProvider{QStringLiteral("routeEditorProvider"), makeRouteEditor};

}  // namespace vepra
