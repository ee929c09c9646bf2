#pragma once

#include "features/common/application/common_providers.h"
#include "features/common/application/provider_container.h"
#include "features/phone/data/android_driver.h"
#include "features/phone/data/iphone_driver.h"
#include "features/toolchain/application/toolchain_providers.h"

namespace vepra {

// The one iPhone driver of the run, over the run's process runner and pymobiledevice3.
inline const Provider<IphoneDriver> iphoneDriverProvider{
    QStringLiteral("iphoneDriverProvider"), [](ProviderContainer& c) {
        return std::make_unique<IphoneDriver>(c.read(processRunnerProvider), IphoneDriver::Limits{},
                                              c.read(pmd3LocatorProvider));
    }};

// The one Android driver of the run, over the run's process runner and timers.
inline const Provider<AndroidDriver> androidDriverProvider{
    QStringLiteral("androidDriverProvider"), [](ProviderContainer& c) {
        return std::make_unique<AndroidDriver>(c.read(processRunnerProvider), c.read(schedulerProvider));
    }};

}  // namespace vepra
