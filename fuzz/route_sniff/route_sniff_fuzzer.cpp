// The route-file entry with a name that names no format: the first bytes choose the reader.
#include "fuzz/fuzz_target.h"
#include "fuzz/route_file_common.h"

VEPRA_FUZZ_TARGET(route_sniff) { return vepra_fuzz::readRouteFile(data, size, "input"); }
