#include "desktop_platform/win/single_instance.h"

#include "desktop_platform/win/win32.h"

namespace desktop_platform {

InstanceClaim claimSingleInstance(const std::wstring& mutexName) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    const DWORD error = GetLastError();
    if (!mutex) return InstanceClaim::failed;
    if (error == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return InstanceClaim::alreadyRunning;
    }
    // Deliberately never closed: the guard lasts as long as the process.
    return InstanceClaim::first;
}

void bringForward(void* window) {
    HWND hwnd = static_cast<HWND>(window);
    if (!hwnd) return;
    ShowWindow(hwnd, SW_SHOW);
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
}

bool activateWindowOf(const std::wstring& className, const std::wstring& title) {
    HWND hwnd = FindWindowW(className.c_str(), title.c_str());
    if (!hwnd) return false;
    bringForward(hwnd);
    return true;
}

void allowOthersToComeForward() { AllowSetForegroundWindow(ASFW_ANY); }

std::wstring sessionScopedName(const std::wstring& base) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    return base + L"-" + std::to_wstring(session);
}

}  // namespace desktop_platform
