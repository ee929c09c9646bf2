#pragma once

#include "foundation/core/json.h"

namespace morvek_trace {

// Nothing in this application records navigation, so the context is always the empty one.
class MorvekTraceNavigatorObserver {
public:
    static foundation::Json getNavigationContext();
};

}  // namespace morvek_trace
