#include "desktop_platform/win/single_instance.h"

#include "desktop_platform/win/win32.h"

#include <map>
#include <mutex>

namespace desktop_platform {

namespace {

// The guards this process holds, by name: a mutex's owner may take it again, so the system
// would let a second claim from inside the process pass as the first.
struct Held {
    std::mutex lock;
    std::map<HANDLE, std::wstring> names;
};

Held& heldHere() {
    static Held held;
    return held;
}

}  // namespace

InstanceClaim claimSingleInstance(const std::wstring& mutexName, void** held) {
    if (held) *held = nullptr;
    Held& here = heldHere();
    std::lock_guard<std::mutex> guard(here.lock);
    for (const auto& [handle, name] : here.names) {
        if (name == mutexName) return InstanceClaim::alreadyRunning;
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
    if (!mutex) return InstanceClaim::failed;
    // Owning it decides, not its being there: a start that only looks (and lets go at once)
    // keeps it in being for that moment, and would pass for a running copy. A copy that ended
    // without letting go (killed) leaves it abandoned, which the next start owns.
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return waited == WAIT_TIMEOUT ? InstanceClaim::alreadyRunning : InstanceClaim::failed;
    }
    here.names.emplace(mutex, mutexName);
    if (held) *held = mutex;
    return InstanceClaim::first;
}

InstanceClaim claimSingleInstance(const std::wstring& mutexName) {
    // Deliberately never released: the guard lasts as long as the process.
    return claimSingleInstance(mutexName, nullptr);
}

void releaseSingleInstance(void* held) {
    if (!held) return;
    Held& here = heldHere();
    std::lock_guard<std::mutex> guard(here.lock);
    here.names.erase(static_cast<HANDLE>(held));
    ReleaseMutex(static_cast<HANDLE>(held));
    CloseHandle(static_cast<HANDLE>(held));
}

void bringForward(void* window) {
    HWND hwnd = static_cast<HWND>(window);
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOW);
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
}

void allowOthersToComeForward() { AllowSetForegroundWindow(ASFW_ANY); }

std::wstring sessionScopedName(const std::wstring& base) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    return base + L"-" + std::to_wstring(session);
}

}  // namespace desktop_platform
