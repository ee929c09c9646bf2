/*
 * Takes a play from request to running: the old run is stopped under a new ticket, the settings
 * are awaited, the state turns to starting, a run for the phone's platform is made, its timeline
 * is built on a worker, and then the run starts. The run reads and writes the player's state
 * through Host, so both work on one shared state. A wait may let a newer play, a stop or a detour
 * in, so the code after it checks the ticket, and where needed the route, before it writes.
 * Stopping is awaited while endRun and the destructor release the run at once.
 */
#include "features/playback/application/desktop_playback.h"

#include "failures/playback_failures.h"
#include "features/common/application/common_providers.h"
#include "features/phone/application/phone_sessions.h"
#include "features/playback/application/android_run.h"
#include "features/playback/application/iphone_run.h"
#include "features/playback/application/playback_run.h"
#include "features/playback/domain/desktop_playback_status.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/core/errors.h"
#include "foundation/core/on_worker.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"

#include <QLoggingCategory>

#include <exception>
#include <utility>

namespace vepra {

Q_LOGGING_CATEGORY(lcPlayback, "vepra.playback", QtInfoMsg)

using foundation::reportCurrent;
using route_core::PlaybackRepeat;

namespace {

// Whether the state's route is still `route`: the same value, and most often the same object.
bool holdsRoute(const DesktopPlaybackState& state, const std::shared_ptr<const route_core::GeoRoute>& route) {
    // The pointers are compared first, which spares the full comparison in the usual case; two
    // empty pointers also count as the same route.
    return state.route.pointer() == route || (state.route && route && *state.route == *route);
}

// The detoured route, shared with the detour that holds it.
std::shared_ptr<const route_core::GeoRoute> routeOf(const route_core::DetouredRoutePtr& detoured) {
    // Shares ownership of the whole detoured route while pointing at its route member, so nothing
    // is copied. The argument must not be null.
    return std::shared_ptr<const route_core::GeoRoute>(detoured, &detoured->route);
}

}  // namespace

// What the runs may do with the player.
class DesktopPlayback::Host final : public PlaybackRunHost {
public:
    explicit Host(DesktopPlayback& player) : player_(player) {}
    const DesktopPlaybackState& state() const override { return player_.state(); }
    // Goes through the player's own setState, so a run's tick is sorted into progress or other
    // change like the player's own writes.
    void setState(DesktopPlaybackState next) override { player_.setState(std::move(next)); }
    void fail(const QString& message) override { player_.fail(message); }
    void endRun() override { player_.endRun(); }

private:
    DesktopPlayback& player_;
};

DesktopPlayback::DesktopPlayback(Uses uses, QObject* parent)
    : StateNotifier(DesktopPlaybackState{}, parent), uses_(std::move(uses)), host_(std::make_unique<Host>(*this)) {}

DesktopPlayback::~DesktopPlayback() {
    // A destructor cannot wait, so the run is released rather than stopped. This happens before
    // the members go, while the host the run refers to still exists.
    if (run_) run_->release();
}

// Sorts a new state by what differs. A tick from 4 s to 5 s on the same index is stored by
// replaceState and emits progressed alone; a change of status with the same progress goes through
// the base class; an equal state is not stored and emits nothing.
void DesktopPlayback::setState(DesktopPlaybackState next) {
    const DesktopPlaybackState& now = state();
    const bool moved = next.elapsed != now.elapsed || next.index != now.index;
    // The new state with the old progress put back: whatever still differs from the current state
    // is a change other than progress.
    DesktopPlaybackState sameProgress = next;
    sameProgress.elapsed = now.elapsed;
    sameProgress.index = now.index;
    const bool otherwise = !(sameProgress == now);
    if (next.status != now.status) {
        // The phone's kind, not its name: what a user sends along says what happened, not whose.
        const QString phone =
            next.device ? devicePlatformName(next.device->platform) + QLatin1Char(' ') + next.device->osVersion
                        : QStringLiteral("no phone");
        qCDebug(lcPlayback).noquote() << "playback" << playbackStatusName(now.status) << "->"
                                      << playbackStatusName(next.status)
                                      << phone + (next.error ? QStringLiteral(", with an error") : QString());
    }
    if (otherwise) {
        StateNotifier::setState(std::move(next));
    } else if (moved) {
        replaceState(std::move(next));
    }
    // Comes after the state is stored, so a listener that reads the player sees the new progress.
    if (moved) emit progressed();
}

QCoro::Task<RunTimeline> DesktopPlayback::build(std::shared_ptr<const route_core::GeoRoute> route,
                                                DesktopSettings settings, bool ios) {
    // The worker owns its settings and a share of the route, so a detour or stop that replaces the
    // state's route meanwhile cannot pull it away. The route must not be null.
    auto building = foundation::onWorker([route = std::move(route), settings = std::move(settings), ios] {
        return buildRunTimeline(*route, settings, ios);
    });
    RunTimeline built = co_await std::move(building);
    co_return built;
}

std::shared_ptr<PlaybackRun> DesktopPlayback::makeRun(const RunTicket& ticket, const Device& device,
                                                      const std::optional<route_core::SavedRoute>& saved,
                                                      const DesktopSettings& settings) {
    // The saved route and the settings go to the Android run alone; the iPhone run takes its
    // timeline from the state.
    if (device.platform == DevicePlatform::android) {
        return std::make_shared<AndroidRun>(
            *host_, ticket, AndroidRun::Tools{uses_.phones.android(device), uses_.repository, uses_.scheduler}, device,
            saved, settings);
    }
    return std::make_shared<IphoneRun>(
        *host_, ticket, IphoneRun::Tools{uses_.phones.iphone(device), uses_.scheduler, uses_.clock, uses_.wallClock});
}

QCoro::Task<void> DesktopPlayback::play(Device device, route_core::GeoRoute route,
                                        std::optional<route_core::SavedRoute> saved) {
    // Answers, whatever happens to the run, whether the player is still there.
    const RunTicket caller = tickets_.current();
    try {
        foundation::AppEvents::log(foundation::AppEvent::playbackStarted);
        auto stopping = stopRun();
        // The stop's ticket becomes the play's. If a second play begins during one of the waits
        // below, it draws a newer ticket and this one returns at its next check.
        const RunTicket ticket = co_await std::move(stopping);
        if (!ticket.current()) co_return;

        auto forgetting = uses_.phones.forgetHolds();
        co_await std::move(forgetting);
        if (!ticket.current()) co_return;

        // The settings as the active route has them once its stored ones are read, not the
        // defaults shown while they load.
        auto settling = uses_.settings.settled();
        const DesktopSettings settings = co_await std::move(settling);
        if (!ticket.current()) co_return;

        std::shared_ptr<const route_core::DetouredRoute> detoured;
        // Must come before the route is moved into the state below.
        if (settings.detour) detoured = route_core::applyDetour(route, settings.detour);
        if (saved) uses_.selectedRoute.setState(saved->id);

        DesktopPlaybackState starting;
        starting.status = DesktopPlaybackStatus::starting;
        starting.device = device;
        if (saved) starting.routeId = saved->id;
        starting.route = detoured ? routeOf(detoured) : SharedValue<route_core::GeoRoute>(std::move(route));
        starting.detour = detoured;
        setState(std::move(starting));
        const std::shared_ptr<PlaybackRun> run = makeRun(ticket, device, saved, settings);
        // The local pointer keeps the run alive through the waits below, even when a stop empties
        // run_ meanwhile.
        run_ = run;

        // A live detour taken while this builds replaces the route; build again for that one,
        // so the run starts on the route it now has.
        for (;;) {
            const std::shared_ptr<const route_core::GeoRoute> target = state().route.pointer();
            RunTimeline built;
            try {
                auto building = build(target, settings, device.platform == DevicePlatform::ios);
                built = co_await std::move(building);
            } catch (...) {
                // A build that fails after its run was replaced is dropped without a report, as
                // the state belongs to something newer.
                if (!ticket.current()) co_return;
                reportCurrent(kPlaybackArea);
                fail(failures::couldNotBuildTimeline(foundation::describeException(std::current_exception())));
                co_return;
            }
            if (!ticket.current() || !state().route) co_return;
            if (!holdsRoute(state(), target)) continue;
            // Copied afresh after the wait, so what changed during the build, such as a detour, is
            // kept.
            DesktopPlaybackState next = state();
            next.timeline = std::move(built.timeline);
            next.cumulativeMeters = std::move(built.cumulative);
            setState(std::move(next));
            break;
        }

        // Comes after the timeline is in the state: the iPhone run reads it from there and plays
        // nothing without one.
        auto runStart = run->start();
        co_await std::move(runStart);
        // Asks for the player, not for a current ticket, so this also happens when the start ended
        // in an error or was overtaken by a stop.
        if (caller.ownerAlive()) uses_.phones.handedOver();
    } catch (...) {
        // Whatever else went wrong ends the run visibly instead of leaving it starting.
        if (!caller.ownerAlive()) co_return;
        reportCurrent(kPlaybackArea);
        fail(foundation::describeException(std::current_exception()));
    }
}

QCoro::Task<RunTicket> DesktopPlayback::stopRun() {
    // The new ticket comes first, so steps of the old run that are still waiting find themselves
    // stale. run_ is then emptied before the wait, so a second stop in between does not stop the
    // same run twice.
    const RunTicket ticket = tickets_.next();
    const std::shared_ptr<PlaybackRun> run = std::exchange(run_, nullptr);
    if (run) {
        // The state is reset after this wait, not before: the iPhone run reads its device and
        // status from it to decide whether to clear the location.
        auto stopping = run->stop();
        co_await std::move(stopping);
    }
    // A newer play or stop owns the state now.
    if (ticket.current()) setState(DesktopPlaybackState{});
    co_return ticket;
}

QCoro::Task<void> DesktopPlayback::stop() {
    // Draws a new ticket even without a run, which also cancels a play that is still waiting for
    // its settings.
    auto stopping = stopRun();
    co_await std::move(stopping);
}

void DesktopPlayback::endRun() {
    tickets_.next();
    // The local pointer keeps the run alive until its release returns, even if the run itself
    // asked to end.
    if (const std::shared_ptr<PlaybackRun> run = std::exchange(run_, nullptr)) run->release();
    setState(DesktopPlaybackState{});
}

// The run, its ticket and the device stay, so a later stop can still give the phone its real
// location back.
void DesktopPlayback::fail(const QString& message) {
    if (run_) run_->stopTimer();
    setState(state().withStatus(DesktopPlaybackStatus::error).withError(message));
}

QCoro::Task<void> DesktopPlayback::pause() {
    if (state().status != DesktopPlaybackStatus::playing || !run_) co_return;
    // Held locally, as a stop during the wait empties run_.
    const std::shared_ptr<PlaybackRun> run = run_;
    co_await run->pause();
}

QCoro::Task<void> DesktopPlayback::resume() {
    if (state().status != DesktopPlaybackStatus::paused || !run_) co_return;
    const std::shared_ptr<PlaybackRun> run = run_;
    co_await run->resume();
}

std::optional<QString> DesktopPlayback::detourRefusal() const {
    if (uses_.settings.state().repeat == PlaybackRepeat::pingPong) {
        return failures::liveDetoursNotPingPong();
    }
    return std::nullopt;
}

double DesktopPlayback::metersToStart(const std::shared_ptr<const route_core::Detour>& detour) const {
    if (!state().route || !detour) return 0;
    return route_core::metersToDetourStart(*state().route, detour, state().doneMeters());
}

QCoro::Task<std::optional<QString>> DesktopPlayback::detourNow(std::shared_ptr<const route_core::Detour> detour,
                                                               route_core::DetourLeave leave) {
    if (!isRunning(state().status) || !state().route || !state().device || !detour || !run_) {
        co_return nothingPlaying();
    }
    if (auto refusal = detourRefusal()) co_return refusal;

    // Takes the current ticket rather than a new one: a detour belongs to the run that plays and
    // must not cancel it.
    const RunTicket ticket = tickets_.current();
    try {
        auto settling = uses_.settings.settled();
        const DesktopSettings settings = co_await std::move(settling);
        if (!ticket.current() || !state().route || !state().device) co_return nothingPlaying();

        const std::shared_ptr<const route_core::GeoRoute> base = state().route.pointer();
        const auto detoured = route_core::detourLive(*base, detour, leave, state().doneMeters());
        const bool ios = state().device->platform == DevicePlatform::ios;
        // Still the run checked at the top: run_ is emptied only after a new ticket is drawn, and
        // the ticket was just found current.
        const std::shared_ptr<PlaybackRun> run = run_;
        auto sending = run->sendDetour(detour, leave);
        // The run is asked before the state changes, so a refusal leaves route and timeline as
        // they were.
        if (auto refusal = co_await std::move(sending)) co_return refusal;

        auto building = build(routeOf(detoured), settings, ios);
        RunTimeline built = co_await std::move(building);
        // Applied only to the run and the route it was made for.
        if (!ticket.current() || !state().route) co_return nothingPlaying();
        // When two detours are prepared on the same route, the first to finish replaces it and the
        // second ends here.
        if (!holdsRoute(state(), base)) co_return failures::routeChangedWhileDetourPrepared();

        DesktopPlaybackState next = state();
        next.route = routeOf(detoured);
        next.timeline = std::move(built.timeline);
        next.cumulativeMeters = std::move(built.cumulative);
        next.detour = detoured;
        // Route, timeline, distances and detour change in one step, so no watcher sees the new
        // route with the old timeline. Elapsed and index stay as they are.
        setState(std::move(next));

        // Needs the new timeline in the state: a playing iPhone run restarts from its elapsed time
        // on what it finds there.
        auto following = run->followDetour();
        co_await std::move(following);
        co_return std::nullopt;
    } catch (...) {
        if (ticket.ownerAlive()) reportCurrent(kPlaybackArea);
        // The failure goes back to the caller as text; the status is not set to error here.
        co_return failures::couldNotApplyDetour(foundation::describeException(std::current_exception()));
    }
}

const Provider<DesktopPlayback> desktopPlaybackProvider{
    QStringLiteral("desktopPlaybackProvider"), [](ProviderContainer& c) -> std::unique_ptr<DesktopPlayback> {
        // The values follow the order of the fields in Uses; wallClock is left to its default, the
        // system clock.
        return std::make_unique<DesktopPlayback>(DesktopPlayback::Uses{
            c.read(phoneSessionsProvider), c.read(desktopPlayerSettingsProvider), c.read(selectedRouteProvider),
            c.read(routeRepositoryProvider), c.read(schedulerProvider), c.read(monotonicClockProvider)});
    }};

}  // namespace vepra
