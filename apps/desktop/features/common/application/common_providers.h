#pragma once

#include "features/common/application/provider_container.h"
#include "features/common/application/scheduler.h"

namespace vepra {

// The timers every holder of a run uses; tests put a manual scheduler here.
inline const Provider<Scheduler> schedulerProvider{
    QStringLiteral("schedulerProvider"),
    [](ProviderContainer&) -> std::unique_ptr<Scheduler> { return std::make_unique<QtScheduler>(); }};

}  // namespace vepra
