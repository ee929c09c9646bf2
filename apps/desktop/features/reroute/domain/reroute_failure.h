#pragma once

#include <QString>

namespace vepra {

// Why a live reroute was not taken, in the order the checks run.
enum class RerouteFailureKind { noKey, notPlaying, refused, routing, device };

// The HTTP status the control interface answers a failure of this kind with.
int httpStatusOf(RerouteFailureKind kind);

struct RerouteFailure {
    RerouteFailureKind kind = RerouteFailureKind::refused;
    // English; the screens translate it.
    QString message;
    bool operator==(const RerouteFailure&) const = default;
    int httpStatus() const { return httpStatusOf(kind); }
};

}  // namespace vepra
