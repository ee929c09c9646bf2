#pragma once

#include "features/common/application/monotonic_clock.h"
#include "features/common/application/run_ticket.h"
#include "features/common/data/scheduler.h"
#include "features/playback/application/playback_run.h"
#include "foundation/core/date_time.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace vepra {

class IphoneHolder;
struct IphoneHolderEnd;
class IphoneSession;

// A run on an iPhone: the samples still to come go to the phone's session as a timed GPX track
// (a play on its helper, or the tool's play process, which the session owns), and the run's own
// one-second tick moves the current sample along the same clock. A clean end in loop or
// ping-pong mode starts the next cycle; from iOS 17, where the tool keeps holding its last
// point, the tick ends each cycle's child itself and a pause holds the paused point. A child
// that ends because only its connection was lost is started again once from where the run is;
// any other early end fails the run with the tool's or the helper's text. When the phone is
// unplugged its session ends and the run fails, pointing at nothing.
class IphoneRun final : public QObject, public PlaybackRun, public std::enable_shared_from_this<IphoneRun> {
public:
    struct Tools {
        // The phone's session, which owns whatever holds the phone for the run.
        IphoneSession& phone;
        Scheduler& scheduler;
        const MonotonicClock& clock;
        // Stamps the track's times.
        foundation::Clock wallClock;
    };

    IphoneRun(PlaybackRunHost& host, RunTicket ticket, Tools tools);
    ~IphoneRun() override;

    QCoro::Task<void> start() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> resume() override;
    QCoro::Task<std::optional<QString>> sendDetour(route_core::DetourPtr detour,
                                                   route_core::DetourLeave leave) override;
    QCoro::Task<void> followDetour() override;
    void stopTimer() override;
    QCoro::Task<void> stop() override;
    void release() override;

private:
    // Starts or restarts the child so that the phone is at `offset` since the run's start.
    QCoro::Task<void> runFrom(foundation::Micros offset);
    void restartFrom(foundation::Micros offset);
    void tick();
    void onExit(IphoneHolder* child, const IphoneHolderEnd& end);
    // The session ended (the phone was unplugged): the run fails, holding nothing.
    void onPhoneGone(const QString& why);
    void killProcess();
    // Takes the child from the run so its end means nothing, without ending it.
    IphoneHolder* detachChild();
    QCoro::Task<void> holdPausedSample(bool retry = false);
    void onHoldExit(IphoneHolder* hold, const IphoneHolderEnd& end);
    void releaseHold();
    // Ends `outgoing` once `incoming` has spoken, or after a bounded wait.
    void handOver(IphoneHolder* incoming, QPointer<IphoneHolder> outgoing);
    // Asks the session to end a child that is no longer wanted.
    void retire(IphoneHolder* child);

    PlaybackRunHost& host_;
    RunTicket ticket_;
    // One per child started or ended on purpose, so a start that finds its ticket stale drops
    // the child it made.
    RunTickets children_;
    Tools tools_;
    // None once the session ended.
    QPointer<IphoneSession> phone_;

    // What plays the track now, with it.
    QPointer<IphoneHolder> child_;
    // Holds the paused position on a phone that gives it up when its play ends (iOS 17 and later).
    QPointer<IphoneHolder> hold_;
    // Holds the phone until the next child started by `runFrom` is there.
    QPointer<IphoneHolder> outgoing_;
    std::unique_ptr<ScheduledCall> timer_;
    // The next cycle's start, when the tool ended the last one early.
    std::unique_ptr<ScheduledCall> pendingRestart_;
    // The monotonic time at which `elapsed` was zero.
    std::optional<foundation::Micros> startInstant_;
    // From the moment the run kills its own child until it starts the next one.
    bool killed_ = false;
    // When the run last started a child again after a lost connection, on the monotonic clock.
    std::optional<foundation::Micros> lostRetryAt_;
    // The paused point was set again once after a lost connection.
    bool holdRetried_ = false;
};

}  // namespace vepra
