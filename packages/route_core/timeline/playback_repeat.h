#pragma once

#include <QString>

#include <array>
#include <optional>

namespace route_core {

// How a route repeats: the route once, closed back to its start, or out and back.
enum class PlaybackRepeat { once, loop, pingPong };

inline constexpr std::array<PlaybackRepeat, 3> kAllPlaybackRepeats = {PlaybackRepeat::once, PlaybackRepeat::loop,
                                                                      PlaybackRepeat::pingPong};

// "once", "loop", "pingPong": the stored and wire form.
QString playbackRepeatName(PlaybackRepeat r);
std::optional<PlaybackRepeat> playbackRepeatFromName(const QString& name);

}  // namespace route_core
