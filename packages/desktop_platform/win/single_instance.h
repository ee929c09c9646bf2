#pragma once

#include <string>

namespace desktop_platform {

enum class InstanceClaim { first, alreadyRunning, failed };

// Creates the named mutex ("Local\\" and the application identifier: one per logon session),
// initially owned and never released, so it lives until the process ends.
InstanceClaim claimSingleInstance(const std::wstring& mutexName);
// The same guard for a holder that may end before the process does: on `first`, `held` receives
// the mutex, and releaseSingleInstance(held) ends the guard.
InstanceClaim claimSingleInstance(const std::wstring& mutexName, void** held);
void releaseSingleInstance(void* held);

// The running copy's own window (an HWND): shown (which also brings it back from the
// notification area), restored when minimised and brought forward.
void bringForward(void* window);

// Lets the running copy take the foreground when this (second) start hands it the activation.
void allowOthersToComeForward();

// A name that only this logon session's processes share, for the activation channel.
std::wstring sessionScopedName(const std::wstring& base);

}  // namespace desktop_platform
