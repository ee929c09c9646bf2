#pragma once

#include "features/common/application/provider_container.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vepra {

// What the player needs of the place hold: dropping a held place before a route plays, without
// giving the phone its real location back. The place hold needs the player too, so the player
// gets this interface and the application binds it to the hold (`bindPlaceHold`); until then no
// place can be held, so there is nothing to drop.
class PlaceHoldAccess {
public:
    virtual ~PlaceHoldAccess() = default;
    // Completes when the hold is gone and its link closed. From iOS 17 a phone keeps a simulated
    // position only while a process holds it, so the hold's process goes on holding the place
    // until `handedOver` (or a bounded wait), and the phone never falls back in between.
    virtual QCoro::Task<void> forget() = 0;
    // The run that followed `forget` holds the phone now.
    virtual void handedOver() {}
};

class NoPlaceHold final : public PlaceHoldAccess {
public:
    QCoro::Task<void> forget() override { co_return; }
};

inline const Provider<PlaceHoldAccess> placeHoldAccessProvider{
    QStringLiteral("placeHoldAccessProvider"),
    [](ProviderContainer&) -> std::unique_ptr<PlaceHoldAccess> { return std::make_unique<NoPlaceHold>(); }};

}  // namespace vepra
