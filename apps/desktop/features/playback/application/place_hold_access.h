#pragma once

#include <QCoro/QCoroTask>

namespace vepra {

// What the player needs of the place hold: dropping a held place before a route plays, without
// giving the phone its real location back.
class PlaceHoldAccess {
public:
    virtual ~PlaceHoldAccess() = default;
    // Completes when the hold's process and link are gone.
    virtual QCoro::Task<void> forget() = 0;
};

}  // namespace vepra
