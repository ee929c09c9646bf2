#pragma once

namespace vepra {

// Where a run stands, in this order.
enum class DesktopPlaybackStatus { idle, starting, playing, paused, finished, error };

// Starting, playing or paused: the screens keep the user from changing what the run plays.
inline bool isRunning(DesktopPlaybackStatus status) {
    return status == DesktopPlaybackStatus::starting || status == DesktopPlaybackStatus::playing ||
           status == DesktopPlaybackStatus::paused;
}

}  // namespace vepra
