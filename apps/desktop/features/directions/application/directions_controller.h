#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/application/run_ticket.h"
#include "features/directions/domain/directions_state.h"
#include "route_core/library/saved_route.h"
#include "route_core/routing/routing_provider.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vepra {

class DesktopPlayback;
class RealLocation;
class Routes;
class SelectedRoute;

// A routing service that keeps the last answer it passed on, so the caller of a helper that
// returns only the route still learns the travel time.
class TimedRouting : public route_core::RoutingProvider {
public:
    explicit TimedRouting(std::shared_ptr<route_core::RoutingProvider> inner) : inner_(std::move(inner)) {}
    QCoro::Task<route_core::RoutingResult> route(std::vector<route_core::GeoPoint> points,
                                                 route_core::TravelMode mode) override;
    const std::optional<route_core::RoutingResult>& last() const { return last_; }

private:
    std::shared_ptr<route_core::RoutingProvider> inner_;
    std::optional<route_core::RoutingResult> last_;
};

// The state of one opening of the directions dialog and what its controls do. Every request and
// every change that makes a running request obsolete raises a counter; an answer whose number is
// no longer current is dropped.
class DirectionsController : public StateNotifier<DirectionsState> {
public:
    // Waits until the routing settings are read and gives the service, or none.
    using RoutingReader = std::function<QCoro::Task<std::shared_ptr<route_core::RoutingProvider>>()>;

    struct Services {
        RoutingReader routing;
        Routes* routes = nullptr;
        SelectedRoute* selected = nullptr;
        DesktopPlayback* playback = nullptr;
        RealLocation* location = nullptr;
    };

    explicit DirectionsController(Services services, QObject* parent = nullptr);
    // Over the run's holders.
    static DirectionsController* create(ProviderContainer& container, QObject* parent);

    void setStop(DirectionsEnd end, std::optional<NamedPoint> value, bool fly = false);
    // Sets the stop being picked to the clicked point, named by its coordinates.
    void pickOnMap(route_core::GeoPoint point);
    // False when the computer's position cannot be had; the state then stays.
    QCoro::Task<bool> useMyLocation(QString name);
    void setPicking(DirectionsEnd end);
    void setMode(route_core::TravelMode mode);
    void setPickupWait(foundation::Micros wait);
    void addPickup();
    void removePickup();
    QCoro::Task<void> getRoute();
    // Stores the routed route under the trimmed name (the default name when blank) and selects it
    // unless a run is going; none without a route. Failures of the store reach the caller.
    QCoro::Task<std::optional<route_core::SavedRoute>> save(QString name);

    int requestNumber() const { return static_cast<int>(requests_.started()); }

private:
    DirectionsState cleared(DirectionsState s);
    void againIf(bool flag);

    Services services_;
    RunTickets requests_;
};

// The name as stored: without the directional isolate marks the Persian formatter puts around
// Latin and coordinate parts, which would otherwise travel into file names and command examples.
QString storedRouteName(const QString& name);

}  // namespace vepra
