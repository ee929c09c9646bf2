// The KMZ reader through the route-file entry, as an import of a file named *.kmz reaches it.
#include "fuzz/fuzz_target.h"
#include "fuzz/route_file_common.h"

VEPRA_FUZZ_TARGET(route_kmz) { return vepra_fuzz::readRouteFile(data, size, "input.kmz"); }
