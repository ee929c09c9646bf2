#pragma once

#include "features/common/application/provider_container.h"
#include "features/devices/domain/device.h"
#include "route_core/automation/control_client.h"
#include "route_core/core/errors.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vepra {

// The companion app on one Android phone could not be reached (no forward, app missing).
class AndroidPlaceLinkException : public route_core::Exception {
public:
    using Exception::Exception;
    QString toString() const override { return message(); }
};

// An open link to the companion app: its HTTP client on the local end of the port forward.
struct AndroidPlaceLink {
    Device device;
    route_core::ControlClient client;
};

// Opens and closes companion-app links for the place hold; the Android driver fills this in.
class AndroidPlaceLinks {
public:
    virtual ~AndroidPlaceLinks() = default;
    // Fails with AndroidPlaceLinkException.
    virtual QCoro::Task<std::shared_ptr<AndroidPlaceLink>> connect(Device device) = 0;
    // Removes what `connect` set up. Starts its work before it first waits, so a caller that
    // does not await it still has the removal under way.
    virtual QCoro::Task<void> disconnect(std::shared_ptr<AndroidPlaceLink> link) = 0;
};

// Until the Android driver exists, no Android phone can be held.
class NoAndroidPlaceLinks final : public AndroidPlaceLinks {
public:
    QCoro::Task<std::shared_ptr<AndroidPlaceLink>> connect(Device device) override {
        throw AndroidPlaceLinkException(
            QStringLiteral("Holding a place on an Android phone is not available in this version"));
        co_return std::shared_ptr<AndroidPlaceLink>();
    }
    QCoro::Task<void> disconnect(std::shared_ptr<AndroidPlaceLink>) override { co_return; }
};

inline const Provider<AndroidPlaceLinks> androidPlaceLinksProvider{
    QStringLiteral("androidPlaceLinksProvider"),
    [](ProviderContainer&) -> std::unique_ptr<AndroidPlaceLinks> { return std::make_unique<NoAndroidPlaceLinks>(); }};

}  // namespace vepra
