/*
 * Follows the player's state and marks a library route as played once its run is over. The
 * constructor subscribes and then looks at the current state once, so a run already playing is
 * noticed too.
 */
#include "features/playback/application/played_routes.h"

#include "features/common/application/detached_task.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes.h"
#include "features/routes/application/routes_providers.h"

namespace vepra {

PlayedRoutes::PlayedRoutes(const StateNotifier<DesktopPlaybackState>& player, Routes& routes, QObject* parent)
    : QObject(parent), player_(player), routes_(routes) {
    connect(&player_, &Notifier::changed, this, &PlayedRoutes::onChanged);
    onChanged();
}

void PlayedRoutes::onChanged() {
    const DesktopPlaybackState& s = player_.state();
    const bool under = s.status == DesktopPlaybackStatus::playing || s.status == DesktopPlaybackStatus::paused;
    // A run of another route (or of none from the library) takes over without an end between.
    if (playing_ && (!under || s.routeId != playing_)) {
        // Copied first, because the reset destroys the stored id.
        const QString id = *playing_;
        playing_.reset();
        runDetached(routes_.markPlayed(id), QStringLiteral("routes"));
    }
    // Runs after the end check: when route A gives way to B, A is marked and then B is remembered.
    // A run first seen paused is not remembered.
    if (s.status == DesktopPlaybackStatus::playing && s.routeId) playing_ = s.routeId;
}

const Provider<PlayedRoutes> playedRoutesProvider{
    QStringLiteral("playedRoutesProvider"), [](ProviderContainer& c) -> std::unique_ptr<PlayedRoutes> {
        return std::make_unique<PlayedRoutes>(c.read(desktopPlaybackProvider), c.read(routesProvider));
    }};

}  // namespace vepra
