/*
 * Turns the route being played into a detour along a planned road, from the current position to or
 * through a target. A reroute fetches the routing client, snapshots the player's state, marks
 * itself busy with the kind, plans the road, then hands the detour to the player. Both the
 * notifier and the player can be destroyed while the coroutine is suspended, so each is watched by
 * a QPointer and checked after a wait before it is used again. Expected failures return as values.
 */
#include "features/reroute/application/live_reroute.h"

#include "failures/playback_failures.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routing/application/routing_providers.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"

#include <QPointer>

namespace vepra {

using route_core::RerouteKind;

namespace {

const QString kNothingPlaying = failures::nothingPlaying();

bool isActive(DesktopPlaybackStatus s) {
    return s == DesktopPlaybackStatus::playing || s == DesktopPlaybackStatus::paused ||
           s == DesktopPlaybackStatus::starting;
}

}  // namespace

LiveReroute::LiveReroute(DesktopPlayback& player, DesktopPlayerSettings& settings, RoutingSource routing,
                         QObject* parent)
    : StateNotifier(std::nullopt, parent), player_(player), settings_(settings), routing_(std::move(routing)) {}

std::unique_ptr<LiveReroute> makeLiveReroute(ProviderContainer& c, LiveReroute::RoutingSource routing) {
    if (!routing) {
        // The lambda keeps references to both objects, so they must outlive the notifier. The
        // routing client is read again at each reroute, not fixed here.
        RoutingKey& key = c.read(routingKeyProvider);
        RoadRouting& road = c.read(roadRoutingProvider);
        routing = [&key, &road] { return readRouting(key, road); };
    }
    return std::make_unique<LiveReroute>(c.read(desktopPlaybackProvider), c.read(desktopPlayerSettingsProvider),
                                         std::move(routing));
}

route_core::TravelMode travelModeForSpeed(double kmh) {
    // Both limits are exclusive: exactly 25 gives bike and exactly 7 gives foot.
    if (kmh > 25) return route_core::TravelMode::car;
    if (kmh > 7) return route_core::TravelMode::bike;
    return route_core::TravelMode::foot;
}

bool isReroute(const route_core::DetourPtr& detour) {
    if (!detour) return false;
    return detour->name() == route_core::rerouteDetourName(RerouteKind::goTo) ||
           detour->name() == route_core::rerouteDetourName(RerouteKind::via);
}

QCoro::Task<std::optional<RerouteFailure>> LiveReroute::reroute(route_core::GeoPoint target, RerouteKind kind,
                                                                std::optional<route_core::TravelMode> mode) {
    QPointer<LiveReroute> self(this);
    foundation::AppEvents::log(foundation::AppEvent::reroute);

    const std::shared_ptr<route_core::RoutingProvider> provider = co_await routing_();
    // This must come before any member is touched, since the object may have died during the wait.
    if (!self) co_return RerouteFailure{RerouteFailureKind::notPlaying, kNothingPlaying};
    if (!provider) {
        co_return RerouteFailure{RerouteFailureKind::noKey, failures::addRoutingServiceFirst()};
    }

    DesktopPlayback& player = player_;
    QPointer<DesktopPlayback> alivePlayer(&player);
    // A copy held in the coroutine frame: the planner's route argument and the later comparison
    // both rely on it after the live state has moved on.
    const DesktopPlaybackState playing = player.state();
    const auto sample = playing.sample();
    if (!isActive(playing.status) || !playing.route || !sample) {
        co_return RerouteFailure{RerouteFailureKind::notPlaying, kNothingPlaying};
    }
    if (auto refusal = player.detourRefusal()) co_return RerouteFailure{RerouteFailureKind::refused, *refusal};
    // Nothing suspends between this check and setState below, so two calls on the same thread
    // cannot both pass. Checking before the routing wait would let them.
    if (state()) {
        co_return RerouteFailure{RerouteFailureKind::refused, failures::alreadyFindingRoad()};
    }

    setState(kind);
    // Every way out from here clears the busy state.
    struct Idle {
        // The destructor also runs when an exception leaves the coroutine, and does nothing if the
        // notifier is already gone.
        QPointer<LiveReroute> self;
        ~Idle() {
            if (self) self->setIdle();
        }
    } idle{self};

    const route_core::GeoPoint here{sample->lat, sample->lng, std::nullopt, std::nullopt};
    route_core::TravelMode travel;
    if (mode) {
        travel = *mode;
    } else {
        // Metres per second to km/h: 5 becomes 18, which picks bike. At 1 km/h or less the
        // position counts as standing still and the configured speed decides instead.
        const double kmh = sample->speed * 3.6;
        travel = travelModeForSpeed(kmh > 1 ? kmh : settings_.state().speed.kmh);
    }

    route_core::DetourPtr detour;
    try {
        auto planning = route_core::planReroute(provider, here, kind, travel, *playing.route, target);
        // Only routing errors become a value here; other exceptions pass through to the caller.
        detour = co_await std::move(planning);
    } catch (const route_core::RoutingException& e) {
        foundation::reportCurrent(QStringLiteral("reroute"));
        co_return RerouteFailure{RerouteFailureKind::routing, e.message()};
    }
    if (!self || !alivePlayer) co_return RerouteFailure{RerouteFailureKind::notPlaying, kNothingPlaying};
    // The road was planned on the route as it played then; a run that ended or changed its route
    // meanwhile must not take it.
    const DesktopPlaybackState now = alivePlayer->state();
    if (!isActive(now.status) || !now.route) co_return RerouteFailure{RerouteFailureKind::notPlaying, kNothingPlaying};
    // Routes are compared by value, not by pointer, so an equal route in a new object still
    // passes. A changed device refuses the detour too.
    if (*now.route != *playing.route || now.device != playing.device) {
        co_return RerouteFailure{RerouteFailureKind::refused, failures::routeChangedWhileFindingRoad()};
    }

    auto taking = alivePlayer->detourNow(detour, route_core::DetourLeave::now);
    const std::optional<QString> message = co_await std::move(taking);
    if (!message) co_return std::nullopt;
    // The player reports failure as text only, so the kind is recovered by comparing it with the
    // shared message; a different wording would be classed as a device failure.
    if (*message == kNothingPlaying) co_return RerouteFailure{RerouteFailureKind::notPlaying, *message};
    co_return RerouteFailure{RerouteFailureKind::device, *message};
}

}  // namespace vepra
