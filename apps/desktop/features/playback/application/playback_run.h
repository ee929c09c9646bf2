#pragma once

#include "features/playback/domain/desktop_playback_state.h"
#include "route_core/detour/detour.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vepra {

// The player and its runs file their error reports under one area.
inline const QString kPlaybackArea = QStringLiteral("playback");

// What a run may do with the player it plays for. A run touches it only while its ticket is
// current.
class PlaybackRunHost {
public:
    virtual const DesktopPlaybackState& state() const = 0;
    virtual void setState(DesktopPlaybackState next) = 0;
    // Ends the run in error with the message. The run's timer stops; its process and link stay,
    // so the failed run stays visible until the next stop or play.
    virtual void fail(const QString& message) = 0;
    // The phone plays nothing any more: the run is released and the player becomes idle.
    virtual void endRun() = 0;

protected:
    ~PlaybackRunHost() = default;
};

// How one run reaches its phone: an iPhone through pymobiledevice3 with the player's own tick,
// an Android phone through the companion app and its progress poll. The player makes one per
// play, keeps it until the run ends, and leaves the order of things (state, timeline, detours)
// to itself; a run only moves the phone and the progress.
class PlaybackRun {
public:
    virtual ~PlaybackRun() = default;

    // The timeline is built (status starting): start playing it.
    virtual QCoro::Task<void> start() = 0;
    // Status playing or paused, as the player checked.
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> resume() = 0;
    // For a phone that plays the route itself: hands it the detour. None when taken (or when the
    // phone has nothing to take it yet), else why not; `nothingPlaying()` when the run ended
    // meanwhile.
    virtual QCoro::Task<std::optional<QString>> sendDetour(route_core::DetourPtr detour,
                                                           route_core::DetourLeave leave) = 0;
    // The state now holds the detoured route and its timeline.
    virtual QCoro::Task<void> followDetour() = 0;
    // The run failed: no more ticks or polls.
    virtual void stopTimer() = 0;
    // Ends the run and gives the phone back: process, timer and link go, and the phone is told.
    // The player calls it as it lets the run go; it reads the state before its first wait.
    virtual QCoro::Task<void> stop() = 0;
    // Ends the run without telling the phone (the player goes, or the phone stopped by itself).
    virtual void release() = 0;
};

// What a detour or a command gets when there is no run to act on.
QString nothingPlaying();

}  // namespace vepra
