#pragma once

#include <ostream>

namespace vepra {

// Where a run stands, in this order.
enum class DesktopPlaybackStatus { idle, starting, playing, paused, finished, error };

// Starting, playing or paused: the screens keep the user from changing what the run plays.
inline bool isRunning(DesktopPlaybackStatus status) {
    return status == DesktopPlaybackStatus::starting || status == DesktopPlaybackStatus::playing ||
           status == DesktopPlaybackStatus::paused;
}

// The status as a word, for logs and test failure messages.
inline const char* playbackStatusName(DesktopPlaybackStatus status) {
    switch (status) {
        case DesktopPlaybackStatus::idle: return "idle";
        case DesktopPlaybackStatus::starting: return "starting";
        case DesktopPlaybackStatus::playing: return "playing";
        case DesktopPlaybackStatus::paused: return "paused";
        case DesktopPlaybackStatus::finished: return "finished";
        case DesktopPlaybackStatus::error: return "error";
    }
    return "?";
}

// GoogleTest finds this by the argument's namespace and prints the word instead of the bytes.
inline void PrintTo(DesktopPlaybackStatus status, std::ostream* os) { *os << playbackStatusName(status); }

}  // namespace vepra
