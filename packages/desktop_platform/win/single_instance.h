#pragma once

#include <string>

namespace desktop_platform {

enum class InstanceClaim { first, alreadyRunning, failed };

// Takes the named mutex ("Local\\" and the application identifier: one per logon session) and
// never releases it, so the guard lasts until the process ends. `first` when nobody owned it
// (or its owner ended without letting go); a second claim inside the same process is
// `alreadyRunning` too. The calling thread owns it: claim on the one that lives as long as the
// guard should (the main thread).
InstanceClaim claimSingleInstance(const std::wstring& mutexName);
// The same guard for a holder that may end before the process does: on `first`, `held` receives
// the mutex, and releaseSingleInstance(held), on the same thread, ends the guard.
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
