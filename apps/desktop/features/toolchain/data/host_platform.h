#pragma once

#include <QtGlobal>

namespace vepra {

// Which rule set the tool lookups and the elevated start follow. Both sets are pure functions,
// so each is tested on every platform.
enum class HostPlatform { windows, linuxOs };

constexpr HostPlatform currentHostPlatform() {
#ifdef Q_OS_WIN
    return HostPlatform::windows;
#else
    return HostPlatform::linuxOs;
#endif
}

}  // namespace vepra
