#pragma once

#include <string>
#include <string_view>

namespace desktop_platform {

// DPAPI bound to the current user on this computer, never prompting. Both throw
// std::runtime_error naming the call that failed.
std::string dpapiProtect(std::string_view plain);
std::string dpapiUnprotect(std::string_view sealed);

}  // namespace desktop_platform
