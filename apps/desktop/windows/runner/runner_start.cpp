#include "runner_start.h"

#include "desktop_platform/common/launch_arguments.h"
#include "desktop_platform/win/command_line.h"
#include "desktop_platform/win/console.h"
#include "desktop_platform/win/single_instance.h"
#include "desktop_platform/win/win32.h"

#include <objbase.h>

namespace vepra_runner {

RunnerStart startRunner(const std::wstring& applicationId) {
    RunnerStart start;
    desktop_platform::attachOrCreateConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Read for a second start too: it runs in the first's place when that one ends unanswered.
    start.arguments = desktop_platform::applicationArguments(desktop_platform::commandLineArgumentsUtf8());
    const auto claim = desktop_platform::claimSingleInstance(L"Local\\" + applicationId);
    if (claim == desktop_platform::InstanceClaim::alreadyRunning) {
        start.secondInstance = true;
        desktop_platform::allowOthersToComeForward();
    }
    return start;
}

void finishRunner() { CoUninitialize(); }

}  // namespace vepra_runner
