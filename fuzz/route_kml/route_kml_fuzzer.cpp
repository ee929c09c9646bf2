// The KML reader through the route-file entry, as an import of a file named *.kml reaches it, and
// its quick XML read against the general one.
#include "fuzz/fuzz_target.h"
#include "fuzz/route_file_common.h"

VEPRA_FUZZ_TARGET(route_kml) {
    vepra_fuzz::compareXmlPaths(data, size, false);
    return vepra_fuzz::readRouteFile(data, size, "input.kml");
}
