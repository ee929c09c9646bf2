// The GPX reader through the route-file entry, as an import of a file named *.gpx reaches it, and
// its quick XML read against the general one.
#include "fuzz/fuzz_target.h"
#include "fuzz/route_file_common.h"

VEPRA_FUZZ_TARGET(route_gpx) {
    vepra_fuzz::compareXmlPaths(data, size, true);
    return vepra_fuzz::readRouteFile(data, size, "input.gpx");
}
