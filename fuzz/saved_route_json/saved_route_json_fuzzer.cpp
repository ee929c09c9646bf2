// A library entry's meta.json as the listing reads it: a format failure skips the folder; any
// other exception would end the listing, and is a finding.
#include "foundation/core/json.h"
#include "fuzz/fuzz_target.h"
#include "route_core/library/saved_route.h"

VEPRA_FUZZ_TARGET(saved_route_json) {
    using namespace route_core;
    try {
        const Json map = decodeJson(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!map.is_object()) return 0;
        const SavedRoute route = SavedRoute::fromMap(map);
        // What was read writes back to a map that reads again.
        (void)SavedRoute::fromMap(route.toMap());
    } catch (const FormatException&) {
    }
    return 0;
}
