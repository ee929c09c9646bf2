// places.json as the place list reads it: a format failure marks the file damaged, anything else
// is a finding.
#include "foundation/core/json.h"
#include "fuzz/fuzz_target.h"
#include "route_core/place/place.h"

VEPRA_FUZZ_TARGET(places_json) {
    using namespace route_core;
    Json list;
    try {
        list = decodeJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const FormatException&) {
        return 0;
    }
    if (!list.is_array()) return 0;
    for (const Json& item : list) {
        if (!item.is_object()) continue;
        try {
            const Place place = Place::fromMap(item);
            (void)Place::fromMap(place.toMap());
        } catch (const FormatException&) {
        }
    }
    return 0;
}
