#pragma once

#include "features/common/application/monotonic_clock.h"
#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"
#include "features/common/application/run_ticket.h"
#include "features/common/data/scheduler.h"
#include "features/playback/domain/desktop_playback_state.h"
#include "features/playback/domain/run_timeline.h"
#include "features/routes/domain/desktop_settings.h"
#include "foundation/core/date_time.h"
#include "route_core/detour/detour.h"
#include "route_core/library/route_repository.h"
#include "route_core/library/saved_route.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vepra {

class DesktopPlayerSettings;
class PhoneSessions;
class PlaybackRun;
class SelectedRoute;

// Plays one route to one phone as a timed simulation: it builds the run's timeline, keeps the
// state that says where in it the phone is, and leaves reaching the phone to one run per play
// (an iPhone through pymobiledevice3, an Android phone through the companion app, each through
// the phone's session). Lives as
// long as its provider container.
//
// Every `play` and `stop` starts a new run with a new ticket; each step of a start asks its
// ticket after every wait, so a stop or a second play in between leaves nothing of the older
// start behind.
//
// A change of where the run is (`elapsed`, `index`) emits `progressed`; every other change emits
// `changed`, and a change of both emits both. A tick thus moves the readout and the marker, not
// the screens that show what plays.
class DesktopPlayback : public StateNotifier<DesktopPlaybackState> {
    Q_OBJECT
public:
    struct Uses {
        // Every phone is reached through its session; a held place is dropped there before a
        // run starts.
        PhoneSessions& phones;
        // The active route's player settings: what a run plays with.
        DesktopPlayerSettings& settings;
        // Set to the saved route that is played.
        SelectedRoute& selectedRoute;
        // Where an Android run reads the saved route's file.
        route_core::RouteRepository& repository;
        Scheduler& scheduler;
        const MonotonicClock& clock;
        foundation::Clock wallClock = foundation::systemClock();
    };

    explicit DesktopPlayback(Uses uses, QObject* parent = nullptr);
    // Ends the child, the timer and the Android link, leaving the state as it is.
    ~DesktopPlayback() override;

    // Never throws: failures end in status error with a message.
    QCoro::Task<void> play(Device device, route_core::GeoRoute route, std::optional<route_core::SavedRoute> saved);
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    QCoro::Task<void> stop();
    // None when the detour was applied, else the reason.
    QCoro::Task<std::optional<QString>> detourNow(std::shared_ptr<const route_core::Detour> detour,
                                                  route_core::DetourLeave leave = route_core::DetourLeave::now);
    // The refusal text while the current settings repeat ping-pong, else none.
    std::optional<QString> detourRefusal() const;
    // Metres from the current progress to where the detour leaves the route; 0 without a route.
    double metersToStart(const std::shared_ptr<const route_core::Detour>& detour) const;

signals:
    void progressed();

private:
    class Host;

    // On the one-shot worker.
    static QCoro::Task<RunTimeline> build(std::shared_ptr<const route_core::GeoRoute> route, DesktopSettings settings,
                                          bool ios);
    // Ends the current run; gives the ticket of the stop, current while nothing newer began.
    QCoro::Task<RunTicket> stopRun();
    std::shared_ptr<PlaybackRun> makeRun(const RunTicket& ticket, const Device& device,
                                         const std::optional<route_core::SavedRoute>& saved,
                                         const DesktopSettings& settings);
    void fail(const QString& message);
    void endRun();
    // Replaces the state and says what changed.
    void setState(DesktopPlaybackState next);

    Uses uses_;
    std::unique_ptr<Host> host_;
    // The run of the current ticket; none while idle.
    std::shared_ptr<PlaybackRun> run_;
    // Last, so that every ticket is stale before anything else of the player goes.
    RunTickets tickets_;
};

// The player of the run.
extern const Provider<DesktopPlayback> desktopPlaybackProvider;

}  // namespace vepra
