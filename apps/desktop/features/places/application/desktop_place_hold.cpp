/*
 * Holds a phone at one place and keeps the published state in step with that phone's session.
 * `hold` stops the hold before it and the player, records the place, sends the point and only then
 * sets the state; `move` and `moveTo` set the state first and send afterwards. Starting, stopping,
 * forgetting or losing a hold advances `holds_`, which makes older tickets stale, and `hold`
 * checks its ticket when a wait is over before it goes on. `session_` is the session last sent to,
 * and its signals end the hold when the phone drops it.
 */
#include "features/places/application/desktop_place_hold.h"

#include "failures/place_failures.h"
#include "features/phone/application/phone_sessions.h"
#include "features/phone/data/tool_failure.h"
#include "features/places/application/places_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "route_core/geo/geodesy.h"

namespace vepra {

using foundation::AppErrors;
using foundation::reportCurrent;
using route_core::GeoPoint;

namespace {

const QString kArea = QStringLiteral("places");

}  // namespace

DesktopPlaceHold::DesktopPlaceHold(DesktopPlayback& player, Places& places, PhoneSessions& phones, QObject* parent)
    : StateNotifier(std::nullopt, parent), player_(player), places_(places), phones_(phones) {
    connect(&phones_, &PhoneSessions::holdsForgotten, this, &DesktopPlaceHold::onHoldsForgotten);
}

// The tickets go stale first, so a suspended `hold` that resumes later leaves without touching
// this object. The signals are cut before the release, so nothing the session emits comes back
// into a half-destroyed object.
DesktopPlaceHold::~DesktopPlaceHold() {
    holds_.next();
    if (PhoneSession* session = session_.data()) {
        session->disconnect(this);
        session->release();
        session->handedOver();
    }
}

void DesktopPlaceHold::handedOver() { phones_.handedOver(); }

// Gives nothing on success and otherwise the sentence to show. The arguments are taken by value
// because the coroutine reads them after its waits, when the caller's own may be gone.
QCoro::Task<std::optional<QString>> DesktopPlaceHold::hold(Device device, GeoPoint point, std::optional<QString> name) {
    foundation::AppEvents::log(foundation::AppEvent::placeHeld);
    if (PhoneSession* session = session_.data()) session->handedOver();
    // The hold's run is the one its stop of the hold before starts: a stop, forget or newer hold
    // asked for while that stop still waits voids this hold.
    auto stopping = stopHold();
    const RunTicket ticket = co_await std::move(stopping);
    // The ticket lives in the coroutine, so it can be asked even when the owner is gone. The
    // destructor makes it stale too, so this check also guards the member used next.
    if (!ticket.current()) co_return sendReplaced();

    auto stoppingPlay = player_.stop();
    co_await std::move(stoppingPlay);
    if (!ticket.current()) co_return sendReplaced();

    route_core::Place place;
    // Recorded before the phone is told anything: if saving fails, no point has been sent and no
    // state is set, but the hold before is already stopped.
    try {
        auto recording = places_.use(point, name);
        place = co_await std::move(recording);
    } catch (const foundation::Exception&) {
        reportCurrent(kArea);
        co_return failures::couldNotSavePlace(foundation::describeException(std::current_exception()));
    }
    if (!ticket.current()) co_return sendReplaced();

    HoldRequest request;
    request.point = point;
    request.first = true;
    request.name = place.name;
    auto sending = send(device, request, ticket);
    const std::optional<QString> failure = co_await std::move(sending);
    // Comes before the failure is handled, because that touches `holds_` and `session_`, which are
    // gone with the owner.
    if (!ticket.ownerAlive()) co_return sendReplaced();
    // A newer run may be using the session by now, so a stale hold reports its failure but does
    // not release anything.
    if (!ticket.current()) co_return failure ? failure : sendReplaced();
    if (failure) {
        holds_.next();
        if (PhoneSession* session = session_.data()) session->release();
        co_return failure;
    }
    // Set only once the phone took the point. Until then there is no state, so a `move` or
    // `moveTo` that comes in during the first send returns at once.
    setState(PlaceHoldState{0, device, place, point});
    co_return std::nullopt;
}

QCoro::Task<void> DesktopPlaceHold::move(double bearing, double meters, double speed) {
    if (!state()) co_return;
    PlaceHoldState next = *state();
    next.bearing = bearing;
    next.point = route_core::destination(next.point, bearing, meters);
    // Set before the send, so the next step starts from here even while this one is under way: two
    // moves of 5 m due east end 10 m east, not 5.
    setState(next);
    HoldRequest request;
    request.point = next.point;
    request.bearing = bearing;
    request.speed = speed;
    request.replaceable = true;
    // Uses the current ticket instead of a new one: a step belongs to the running hold, and
    // advancing `holds_` would void that hold.
    auto sending = send(next.device, request, holds_.current());
    co_await std::move(sending);
}

QCoro::Task<void> DesktopPlaceHold::moveTo(GeoPoint point, double bearing, double speed) {
    if (!state()) co_return;
    PlaceHoldState next = *state();
    next.bearing = bearing;
    next.point = point;
    setState(next);
    HoldRequest request;
    request.point = next.point;
    request.bearing = bearing;
    request.speed = speed;
    request.replaceable = true;
    auto sending = send(next.device, request, holds_.current());
    co_await std::move(sending);
}

QCoro::Task<std::optional<QString>> DesktopPlaceHold::send(const Device& device, HoldRequest request,
                                                           RunTicket ticket) {
    PhoneSession& session = phones_.of(device);
    // Signals are connected only when the session changes. Connecting on each send would pile up
    // connections and call `onHoldLost` several times for one loss.
    if (session_ != &session) {
        if (PhoneSession* old = session_.data()) old->disconnect(this);
        session_ = &session;
        connect(&session, &PhoneSession::holdLost, this, &DesktopPlaceHold::onHoldLost);
        // Unplugged: the place went with the phone.
        connect(&session, &PhoneSession::ended, this, &DesktopPlaceHold::onHoldLost);
    }
    auto sending = session.hold(std::move(request), ticket);
    std::optional<QString> failure = co_await std::move(sending);
    co_return failure;
}

QCoro::Task<void> DesktopPlaceHold::stop() {
    auto stopping = stopHold();
    co_await std::move(stopping);
}

QCoro::Task<RunTicket> DesktopPlaceHold::stopHold() {
    const std::optional<PlaceHoldState> held = state();
    // Cleared before the wait, so listeners see the end at once and further moves do nothing.
    if (held) setState(std::nullopt);
    // The stop goes on when a newer hold starts while it waits: it only needs its owner alive.
    const RunTicket ticket = holds_.next();
    PhoneSession* const session = session_.data();
    // With no session there is no phone to tell, but `hold` still needs the ticket to run under.
    if (!session) co_return ticket;
    // The session tells the phone after the sends already under way; the ones still waiting find
    // their run stale and send nothing.
    auto ending = session->endHold(ticket);
    co_await std::move(ending);
    co_return ticket;
}

QCoro::Task<void> DesktopPlaceHold::forget() {
    // The sessions tell every hold, this one included (`onHoldsForgotten`).
    auto forgetting = phones_.forgetHolds();
    co_await std::move(forgetting);
}

void DesktopPlaceHold::onHoldsForgotten() {
    if (state()) setState(std::nullopt);
    // Advanced even without a state, so a hold still on its way to the phone is voided too.
    holds_.next();
}

void DesktopPlaceHold::onHoldLost(const QString& failure) {
    // Drops signals from a session that is no longer the current one. Without a state the first
    // send is still open, and `hold` returns its failure itself.
    if (sender() != session_.data() || !state()) return;
    endOnItsOwn(failures::phoneStoppedHoldingPlace(failure));
}

void DesktopPlaceHold::endOnItsOwn(const QString& message) {
    // The order matters to listeners: waiting sends go stale first, and `lastEnd_` is filled
    // before the state changes, so whoever reacts to the change can already read the reason. When
    // `endedOnItsOwn` is emitted, the state is empty.
    holds_.next();
    lastEnd_ = message;
    if (PhoneSession* session = session_.data()) session->release();
    setState(std::nullopt);
    AppErrors::report(std::make_exception_ptr(ToolFailure(message)), std::nullopt, kArea);
    emit endedOnItsOwn(message);
}

std::unique_ptr<DesktopPlaceHold> makeDesktopPlaceHold(ProviderContainer& c) {
    return std::make_unique<DesktopPlaceHold>(c.read(desktopPlaybackProvider), c.read(placesProvider),
                                              c.read(phoneSessionsProvider));
}

}  // namespace vepra
