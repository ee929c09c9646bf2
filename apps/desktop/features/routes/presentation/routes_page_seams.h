#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/playback/domain/desktop_playback_state.h"
#include "route_core/library/saved_route.h"
#include "route_core/model/geo_point.h"
#include "route_core/routing/reroute.h"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vepra {

// What the routes page takes from screens that come with their own work: route editing, the
// detour and reroute controls, and the dialogs that make a route. Each is bound in
// `bindApplication` by setting its field; an unset field means the feature is not there, and
// the page then offers nothing for it (a disabled entry, no widget). Widget makers are called
// after the window is built and give a new widget for the given parent (null for none).
class RoutesPageSeams {
public:
    // Route editing. `editState` gives the holder that announces each change of the open edit.
    std::function<Notifier*()> editState;
    // The saved route being edited, none while no edit is open.
    std::function<std::optional<QString>()> editedRouteId;
    // True when no edit remains open; may ask to discard unsaved changes.
    std::function<QCoro::Task<bool>(QWidget* context)> leaveEditing;
    std::function<QCoro::Task<void>(QWidget* context, route_core::SavedRoute route)> startEditing;
    // The view that replaces the route map while an edit is open.
    std::function<QWidget*(QWidget* parent)> editView;
    // The edit button of the player panel's title row.
    std::function<QWidget*(route_core::SavedRoute route, QWidget* parent)> editButton;

    // Detours and reroutes.
    std::function<QWidget*(QWidget* parent)> detourPanel;
    // The bar across the top of the map while a detour is drawn.
    std::function<QWidget*(QWidget* parent)> drawBar;
    std::function<QWidget*(route_core::RerouteKind kind, QWidget* parent)> rerouteProgress;
    // The reroute menu for a point of the playing route's map, at the pointer's screen position.
    std::function<void(QWidget* context, route_core::GeoPoint point, QPoint global)> rerouteFromMap;

    // A backup chosen through Import: the question whether to restore it (true to restore) and
    // the restore itself, which shows its own outcome and answers whether anything was restored.
    std::function<QCoro::Task<bool>(QWidget* context, QString fileName, int places, int routes)> showBackupFound;
    std::function<QCoro::Task<bool>(QWidget* context, QByteArray bytes)> restoreFromBytes;

    // The dialogs that make a route.
    std::function<QCoro::Task<void>(QWidget* context)> showDirections;
    std::function<QCoro::Task<void>(QWidget* context)> showNewRoute;

    bool canEdit() const { return static_cast<bool>(startEditing); }
    std::optional<QString> editedId() const { return editedRouteId ? editedRouteId() : std::nullopt; }
    bool editing() const { return editedId().has_value(); }
    // True without an editor: then no edit can be open.
    QCoro::Task<bool> leave(QWidget* context) const;
};

inline const Provider<RoutesPageSeams> routesPageSeamsProvider{
    QStringLiteral("routesPageSeamsProvider"), [](ProviderContainer&) { return std::make_unique<RoutesPageSeams>(); }};

// Why a route cannot be edited now: "Stop playback to edit a route" while a run is starting,
// playing or paused; none otherwise.
std::optional<QString> editRouteBlocked(const DesktopPlaybackState& state);

// What a backup that cannot be read shows, from the reader's message: "Not a Vepra backup (not a
// zip file)", "Not a Vepra backup", "Made by a newer Vepra (backup version N)", else the message.
QString backupErrorText(const QString& message);

// Starting, playing or paused: the screens keep the user from changing what the run plays.
bool isRunning(DesktopPlaybackStatus status);

}  // namespace vepra
