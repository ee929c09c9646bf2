#include "desktop_platform/win/console.h"

#include "desktop_platform/win/win32.h"

#include <cstdio>
#include <io.h>
#include <iostream>

namespace desktop_platform {

void attachOrCreateConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // fall through to the reopening below
    } else if (IsDebuggerPresent() && AllocConsole()) {
        // a console of its own
    } else {
        return;
    }
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

}  // namespace desktop_platform
