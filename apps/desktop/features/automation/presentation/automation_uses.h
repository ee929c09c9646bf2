#pragma once

#include "features/common/application/use.h"

namespace vepra {

class DesktopAutomationController;
class Routes;

// What the automation page uses. Built by the application's root.
struct AutomationUses {
    Use<DesktopAutomationController> desktopAutomationController;
    Use<int> desktopControlPort;
    Use<Routes> routes;
};

}  // namespace vepra
