#pragma once

// The route core is built on the foundation and names its types as its own.
namespace foundation {}

namespace route_core {
using namespace foundation;  // NOLINT(google-build-using-namespace)
}  // namespace route_core
