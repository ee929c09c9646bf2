#include "desktop_platform/win/single_instance.h"

#include "desktop_platform/win/win32.h"

namespace desktop_platform {

InstanceClaim claimSingleInstance(const std::wstring& mutexName, void** held) {
    if (held) *held = nullptr;
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    const DWORD error = GetLastError();
    if (!mutex) return InstanceClaim::failed;
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceClaim::alreadyRunning;
    }
    if (held) *held = mutex;
    return InstanceClaim::first;
}

InstanceClaim claimSingleInstance(const std::wstring& mutexName) {
    // Deliberately never closed: the guard lasts as long as the process.
    return claimSingleInstance(mutexName, nullptr);
}

void releaseSingleInstance(void* held) {
    if (!held) return;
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
