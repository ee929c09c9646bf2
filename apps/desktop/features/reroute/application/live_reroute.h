#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/reroute/domain/reroute_failure.h"
#include "route_core/detour/detour.h"
#include "route_core/model/geo_point.h"
#include "route_core/routing/reroute.h"
#include "route_core/routing/routing_provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vepra {

class DesktopPlayback;
class DesktopPlayerSettings;

// Leaves the playing route where it is now and follows a road to a new goal or through a new
// point. Its state is the kind being planned, none while idle; that state is the only guard
// against overlapping reroutes.
class LiveReroute : public StateNotifier<std::optional<route_core::RerouteKind>> {
public:
    // Where the routing client in use comes from: none while no service is set up.
    using RoutingSource = std::function<QCoro::Task<std::shared_ptr<route_core::RoutingProvider>>()>;

    // `settings` gives the speed that picks the travel mode when the phone stands still.
    LiveReroute(DesktopPlayback& player, DesktopPlayerSettings& settings, RoutingSource routing,
                QObject* parent = nullptr);

    // None when the reroute was taken. Routing and player failures come back as values;
    // anything else is thrown after the state is cleared.
    QCoro::Task<std::optional<RerouteFailure>> reroute(route_core::GeoPoint target, route_core::RerouteKind kind,
                                                       std::optional<route_core::TravelMode> mode = std::nullopt);

private:
    void setIdle() { setState(std::nullopt); }

    DesktopPlayback& player_;
    DesktopPlayerSettings& settings_;
    RoutingSource routing_;
};

// Car above 25 km/h, bike above 7 km/h, else foot.
route_core::TravelMode travelModeForSpeed(double kmh);

// Whether the detour is one a live reroute made, by its name.
bool isReroute(const route_core::DetourPtr& detour);

// Over the container's player and settings; the routing client is the chosen service's unless
// another source is given.
std::unique_ptr<LiveReroute> makeLiveReroute(ProviderContainer& c, LiveReroute::RoutingSource routing = {});

inline const Provider<LiveReroute> liveRerouteProvider{QStringLiteral("liveRerouteProvider"),
                                                       [](ProviderContainer& c) { return makeLiveReroute(c); }};

}  // namespace vepra
