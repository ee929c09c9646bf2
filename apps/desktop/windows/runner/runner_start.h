#pragma once

#include <string>
#include <vector>

namespace vepra_runner {

// The program's fixed texts.
inline constexpr const wchar_t* kWindowTitle = L"Vepra";

struct RunnerStart {
    // Another copy runs in this logon session: hand it the activation and exit with code 0, or
    // run in its place when it ends without answering.
    bool secondInstance = false;
    // Every argument after the program's path, as UTF-8, less those a start for a toast adds;
    // read for a second start too.
    std::vector<std::string> arguments;
};

// What the process does before any window exists, in this order: attach to the parent's console,
// COM for an apartment-threaded UI thread, the command line as UTF-8, then the single-instance
// mutex "Local\<application id>".
RunnerStart startRunner(const std::wstring& applicationId);
// Balances the COM initialisation at the end of the run.
void finishRunner();

}  // namespace vepra_runner
