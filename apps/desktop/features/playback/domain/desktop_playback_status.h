#pragma once

namespace vepra {

// Where a run stands, in this order.
enum class DesktopPlaybackStatus { idle, starting, playing, paused, finished, error };

}  // namespace vepra
