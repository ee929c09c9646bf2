/*
 * Maps each failure kind to an HTTP status; a value outside the enum skips the switch and gives
 * 500.
 */
#include "features/reroute/domain/reroute_failure.h"

namespace vepra {

int httpStatusOf(RerouteFailureKind kind) {
    switch (kind) {
        case RerouteFailureKind::noKey: return 412;
        case RerouteFailureKind::notPlaying:
        case RerouteFailureKind::refused: return 409;
        case RerouteFailureKind::routing:
        case RerouteFailureKind::device: return 502;
    }
    return 500;
}

}  // namespace vepra
