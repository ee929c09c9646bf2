#include "morvek_trace/services/morvek_trace_navigator_observer.h"

namespace morvek_trace {

route_core::Json MorvekTraceNavigatorObserver::getNavigationContext() {
    route_core::Json context = route_core::Json::object();
    context["current_route"] = nullptr;
    context["previous_route"] = nullptr;
    context["time_on_route_seconds"] = nullptr;
    context["route_history"] = route_core::Json::array();
    return context;
}

}  // namespace morvek_trace
