#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace testing_support {

// True when the Windows program runs under wine on another system rather than on Windows itself.
inline bool runningUnderWine() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

}  // namespace testing_support
