// The program as it ships, with its control interface on the port that VEPRA_TEST_CONTROL_PORT
// names, so that the tests of the built program can drive it without sharing one fixed port, and
// its maps without tiles, which would come from the network.
#include "entry.h"

#include "features/automation/application/desktop_automation_controller.h"
#include "features/routes/application/routes_providers.h"

#include <QtGlobal>

int main(int argc, char** argv) {
    vepra::EntryOptions options;
    // A failed start ends at once here, with no box waiting for a click.
    options.showStartFailure = false;
    const int port = qEnvironmentVariableIntValue("VEPRA_TEST_CONTROL_PORT");
    options.bind = [port](vepra::ProviderContainer& container) {
        container.override(vepra::showMapTilesProvider,
                           [](vepra::ProviderContainer&) { return std::make_unique<bool>(false); });
        if (port <= 0) return;
        container.override(vepra::desktopControlPortProvider,
                           [port](vepra::ProviderContainer&) { return std::make_unique<int>(port); });
    };
    return vepra::vepraMain(argc, argv, options);
}
