/*
 * Keeps the state of a directions form and turns its start, optional pickup and destination into a
 * route through the routing service. An edit that would make the shown route wrong passes through
 * cleared(), which takes a new ticket so that an answer still on its way is dropped, and then
 * againIf() asks anew. getRoute() checks its ticket after each wait before it writes to the state.
 * save() stores the finished route and selects it unless a run is going.
 */
#include "features/directions/application/directions_controller.h"

#include "failures/playback_failures.h"
#include "features/common/application/detached_task.h"
#include "features/places/application/places_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/application/selected_route.h"
#include "features/routing/application/routing_providers.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "route_core/routing/reroute.h"

#include <QPointer>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("directions");

// A paused run counts as going, so save() leaves the selection alone then too.
bool runGoing(DesktopPlaybackStatus status) {
    return status == DesktopPlaybackStatus::starting || status == DesktopPlaybackStatus::playing ||
           status == DesktopPlaybackStatus::paused;
}

}  // namespace

// Passes the request on and keeps the answer, because getRoute() reads the travel time from last()
// once routeBetween() has returned. If the inner service throws, last_ stays as it was.
QCoro::Task<route_core::RoutingResult> TimedRouting::route(std::vector<route_core::GeoPoint> points,
                                                           route_core::TravelMode mode) {
    auto asking = inner_->route(std::move(points), mode);
    route_core::RoutingResult result = co_await std::move(asking);
    last_ = result;
    co_return result;
}

DirectionsController::DirectionsController(Services services, QObject* parent)
    : StateNotifier<DirectionsState>(DirectionsState{}, parent), services_(std::move(services)) {}

// The routing service is looked up anew for each request, through a lambda holding the container
// by reference, so the container must outlive the controller. The other services are pointers
// taken once, here.
DirectionsController* DirectionsController::create(ProviderContainer& c, QObject* parent) {
    Services s;
    s.routing = [&c] { return readRouting(c); };
    s.routes = &c.read(routesProvider);
    s.selected = &c.read(selectedRouteProvider);
    s.playback = &c.read(desktopPlaybackProvider);
    s.location = &c.read(realLocationProvider);
    return new DirectionsController(std::move(s), parent);
}

// Works on a copy, which the caller must still pass to setState(). Busy is reset here because the
// overtaken request no longer may: its endBusy() does nothing once its ticket is stale.
DirectionsState DirectionsController::cleared(DirectionsState s) {
    requests_.next();
    s.busy = false;
    s.route.reset();
    s.duration.reset();
    s.error.reset();
    return s;
}

// Callers work out the flag before they clear the state; afterwards route and error are empty and
// it would be false every time.
void DirectionsController::againIf(bool flag) {
    if (!flag || !state().start || !state().destination) return;
    runDetached(getRoute(), kArea);
}

// A new request follows only if a route was on show, so filling in the form for the first time
// asks nothing. The next map pick goes to the first missing end: setting the destination with no
// start moves picking to start, and with both set it stays on the end just changed.
void DirectionsController::setStop(DirectionsEnd end, std::optional<NamedPoint> value, bool fly) {
    const bool shown = state().route.has_value();
    DirectionsState next = state().withStop(end, std::move(value));
    if (end == DirectionsEnd::pickup) next.withPickup = true;
    next = cleared(std::move(next));
    if (!next.start) {
        next.picking = DirectionsEnd::start;
    } else if (!next.destination) {
        next.picking = DirectionsEnd::destination;
    } else {
        next.picking = end;
    }
    // A counter, so flying twice to the same point still gives a different state.
    if (fly) ++next.camera;
    setState(std::move(next));
    againIf(shown);
}

void DirectionsController::pickOnMap(route_core::GeoPoint point) {
    const QString name = QString::number(point.lat, 'f', 5) + QStringLiteral(", ") + QString::number(point.lng, 'f', 5);
    setStop(state().picking, NamedPoint{name, point.withLatLng(point.lat, point.lng)}, false);
}

// The controller may be gone when the position arrives, hence the QPointer. Without a position the
// form stays unchanged and the result is false.
QCoro::Task<bool> DirectionsController::useMyLocation(QString name) {
    QPointer<DirectionsController> self(this);
    // The position is asked anew, not taken from an earlier answer.
    services_.location->invalidate();
    auto reading = services_.location->future();
    const std::optional<route_core::GeoPoint> here = co_await std::move(reading);
    if (!self || !here) co_return false;
    setStop(DirectionsEnd::start, NamedPoint{name, *here}, true);
    co_return true;
}

void DirectionsController::setPicking(DirectionsEnd end) {
    if (state().picking == end) return;
    DirectionsState next = state();
    next.picking = end;
    setState(std::move(next));
}

void DirectionsController::setMode(route_core::TravelMode mode) {
    if (state().mode == mode) return;
    // An error counts as well as a route, so changing the mode after a failure tries again.
    const bool shown = state().route || state().error;
    DirectionsState next = state();
    next.mode = mode;
    setState(cleared(std::move(next)));
    againIf(shown);
}

void DirectionsController::setPickupWait(foundation::Micros wait) {
    if (state().pickupWait == wait) return;
    DirectionsState next = state();
    next.pickupWait = wait;
    // Without a pickup point the wait is not part of the request, so it is only remembered and the
    // route stays.
    if (!state().pickup) {
        setState(std::move(next));
        return;
    }
    const bool shown = state().route || state().error;
    setState(cleared(std::move(next)));
    againIf(shown);
}

void DirectionsController::addPickup() {
    DirectionsState next = state();
    next.withPickup = true;
    next.picking = DirectionsEnd::pickup;
    setState(std::move(next));
}

// Route and running request are dropped only if the pickup had a point; an empty pickup never
// changed the route.
void DirectionsController::removePickup() {
    if (!state().withPickup) return;
    const bool shown = state().route || state().error;
    const bool hadPoint = state().pickup.has_value();
    DirectionsState next = state();
    next.withPickup = false;
    next.pickup.reset();
    if (hadPoint) next = cleared(std::move(next));
    if (next.picking == DirectionsEnd::pickup) {
        next.picking = next.start ? DirectionsEnd::destination : DirectionsEnd::start;
    }
    setState(std::move(next));
    if (hadPoint) againIf(shown);
}

QCoro::Task<void> DirectionsController::getRoute() {
    if (!state().start || !state().destination) co_return;
    const RunTicket ticket = requests_.next();
    {
        DirectionsState next = state();
        next.busy = true;
        next.error.reset();
        setState(std::move(next));
    }
    // Whatever ends this request, the current one never leaves the form busy.
    const auto current = [&] { return ticket.current(); };
    // An overtaken request must not clear busy, since the flag then belongs to the newer one.
    const auto endBusy = [&] {
        if (!current()) return;
        DirectionsState next = state();
        next.busy = false;
        setState(std::move(next));
    };

    std::shared_ptr<route_core::RoutingProvider> service;
    try {
        auto reading = services_.routing();
        service = co_await std::move(reading);
    } catch (...) {
        endBusy();
        throw;
    }
    if (!current()) co_return;
    if (!service) {
        DirectionsState next = state();
        next.busy = false;
        next.error = failures::addRoutingServiceFirst();
        setState(std::move(next));
        co_return;
    }

    // One snapshot feeds the whole request. A pickup that was added but has no point yet gives no
    // stop.
    const DirectionsState asked = state();
    auto timed = std::make_shared<TimedRouting>(service);
    std::vector<route_core::RouteStop> stops;
    if (asked.pickup) stops.push_back(route_core::RouteStop{asked.pickup->name, asked.pickupWait, asked.pickup->point});
    std::optional<route_core::GeoRoute> routed;
    std::optional<QString> failure;
    try {
        auto routing = route_core::routeBetween(timed, *asked.start, *asked.destination, std::move(stops), asked.mode,
                                                asked.defaultName());
        routed = co_await std::move(routing);
    } catch (const route_core::RoutingException& e) {
        // Reported also when nobody waits for this answer any more.
        foundation::reportCurrent(kArea);
        failure = e.message();
    } catch (...) {
        endBusy();
        throw;
    }
    if (!current()) co_return;
    // Read again rather than taken from the snapshot, so changes that don't cancel the request,
    // such as setPicking(), survive.
    DirectionsState next = state();
    next.busy = false;
    if (failure) {
        // An earlier route stays in the state while a repeated request runs, so a failure has to
        // remove it here.
        next.route.reset();
        next.error = failure;
    } else {
        next.route = std::move(routed);
        next.duration.reset();
        if (timed->last()) next.duration = std::chrono::duration_cast<foundation::Micros>(timed->last()->duration);
    }
    setState(std::move(next));
}

QCoro::Task<std::optional<route_core::SavedRoute>> DirectionsController::save(QString name) {
    foundation::AppEvents::log(foundation::AppEvent::routeFromDirections);
    if (!state().route) co_return std::nullopt;
    const QString trimmed = name.trimmed();
    const QString routeName = storedRouteName(trimmed.isEmpty() ? state().defaultName() : trimmed);
    // Copied to locals so that nothing after the wait reads a member of the controller.
    Routes* routes = services_.routes;
    SelectedRoute* selected = services_.selected;
    DesktopPlayback* playback = services_.playback;
    auto adding = routes->addRouted(state().route->withName(routeName));
    route_core::SavedRoute saved = co_await std::move(adding);
    // Checked after the route is stored, so a run started meanwhile also keeps its selection.
    if (!runGoing(playback->state().status)) selected->setState(saved.id);
    co_return saved;
}

// Removes the invisible direction isolates U+2066 and U+2069 wherever they stand, so a name
// wrapped in them is stored as its bare text.
QString storedRouteName(const QString& name) {
    QString out = name;
    out.remove(QChar(0x2066));
    out.remove(QChar(0x2069));
    return out;
}

}  // namespace vepra
