#pragma once

#include "features/common/application/notifier.h"
#include "features/common/application/provider_container.h"

#include <memory>

namespace vepra {

// The joystick's speed in km/h, shared by the speed chips and the joystick. Never stored: every
// run starts at walking pace.
class DesktopJoystickSpeed : public StateNotifier<double> {
public:
    static constexpr double kDefaultKmh = 5;

    explicit DesktopJoystickSpeed(QObject* parent = nullptr) : StateNotifier(kDefaultKmh, parent) {}
    void set(double kmh) { setState(kmh); }
};

inline const Provider<DesktopJoystickSpeed> desktopJoystickSpeedProvider{
    QStringLiteral("desktopJoystickSpeedProvider"),
    [](ProviderContainer&) { return std::make_unique<DesktopJoystickSpeed>(); }};

}  // namespace vepra
