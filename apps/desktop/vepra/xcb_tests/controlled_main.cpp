// The program as it ships, with its control interface on the port that VEPRA_TEST_CONTROL_PORT
// names, so that the tests of the built program can drive it without sharing one fixed port, its
// maps without tiles, which would come from the network, and adb steps and device listings that
// only a hang outlasts: a loaded machine can hold up one run of a fake tool for longer than a real
// phone's limit.
#include "entry.h"

#include "features/automation/application/desktop_automation_controller.h"
#include "features/devices/application/devices_providers.h"
#include "features/phone/application/driver_providers.h"
#include "features/routes/application/routes_providers.h"

#include <QtGlobal>

#include <chrono>

int main(int argc, char** argv) {
    vepra::EntryOptions options;
    // A failed start ends at once here, with no box waiting for a click.
    options.showStartFailure = false;
    const int port = qEnvironmentVariableIntValue("VEPRA_TEST_CONTROL_PORT");
    options.bind = [port](vepra::ProviderContainer& container) {
        container.override(vepra::showMapTilesProvider,
                           [](vepra::ProviderContainer&) { return std::make_unique<bool>(false); });
        container.override(vepra::androidDriverProvider, [](vepra::ProviderContainer& c) {
            vepra::AndroidDriver::Options patient;
            patient.stepLimit = std::chrono::minutes(2);
            return std::make_unique<vepra::AndroidDriver>(c.read(vepra::processRunnerProvider),
                                                          c.read(vepra::schedulerProvider), patient);
        });
        container.override(vepra::deviceScannerProvider, [](vepra::ProviderContainer& c) {
            vepra::DeviceScannerSettings patient = vepra::DeviceScanner::defaultSettings();
            patient.toolTimeout = std::chrono::minutes(2);
            patient.adbStepTimeout = std::chrono::minutes(2);
            return std::make_unique<vepra::DeviceScanner>(c.read(vepra::processRunnerProvider), patient,
                                                          c.read(vepra::pmd3LocatorProvider));
        });
        if (port <= 0) return;
        container.override(vepra::desktopControlPortProvider,
                           [port](vepra::ProviderContainer&) { return std::make_unique<int>(port); });
    };
    return vepra::vepraMain(argc, argv, options);
}
