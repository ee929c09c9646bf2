/*
 * Turns repeat modes into names and back; the reverse lookup compares against the forward names,
 * so the two directions cannot drift apart.
 */
#include "route_core/timeline/playback_repeat.h"

namespace route_core {

QString playbackRepeatName(PlaybackRepeat r) {
    switch (r) {
        case PlaybackRepeat::once: return QStringLiteral("once");
        case PlaybackRepeat::loop: return QStringLiteral("loop");
        case PlaybackRepeat::pingPong: return QStringLiteral("pingPong");
    }
    return {};
}

std::optional<PlaybackRepeat> playbackRepeatFromName(const QString& name) {
    for (PlaybackRepeat r : kAllPlaybackRepeats)
        if (playbackRepeatName(r) == name) return r;
    // Matching is exact and case-sensitive, so "Loop" ends here.
    return std::nullopt;
}

}  // namespace route_core
