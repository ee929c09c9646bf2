#pragma once

#include <chrono>

namespace testing_support {

// How long a test lets something that should happen take. Only a failing test waits it out, so it
// is long enough that only a hang reaches it, however loaded a two-core machine is.
inline constexpr std::chrono::milliseconds kPatience = std::chrono::minutes(2);

// A time-out under test, where one limit covers several steps: the hanging step meets it, while the
// steps that do answer still finish within it on a loaded machine.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(2);

}  // namespace testing_support
