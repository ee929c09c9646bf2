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
    // Completes when the hold's process and link are gone.
    virtual QCoro::Task<void> forget() = 0;
};

class NoPlaceHold final : public PlaceHoldAccess {
public:
    QCoro::Task<void> forget() override { co_return; }
};

inline const Provider<PlaceHoldAccess> placeHoldAccessProvider{
    QStringLiteral("placeHoldAccessProvider"),
    [](ProviderContainer&) -> std::unique_ptr<PlaceHoldAccess> { return std::make_unique<NoPlaceHold>(); }};

}  // namespace vepra
