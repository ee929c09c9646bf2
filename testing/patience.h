#pragma once

#include <chrono>

namespace testing_support {

// How long a test lets something that should happen take. Only a failing test waits it out, so it
// is long enough for a loaded two-core machine.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(60);

// A time-out under test, where one limit covers several steps: the hanging step meets it, while the
// steps that do answer still finish within it on a loaded machine.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(2);

}  // namespace testing_support
