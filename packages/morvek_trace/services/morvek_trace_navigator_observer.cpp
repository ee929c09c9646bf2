/*
 * Returns a fixed navigation context in which every key is present, with null values and an empty
 * history, so its shape stays constant.
 */
#include "morvek_trace/services/morvek_trace_navigator_observer.h"

namespace morvek_trace {

foundation::Json MorvekTraceNavigatorObserver::getNavigationContext() {
    foundation::Json context = foundation::Json::object();
    context["current_route"] = nullptr;
    context["previous_route"] = nullptr;
    context["time_on_route_seconds"] = nullptr;
    context["route_history"] = foundation::Json::array();
    return context;
}

}  // namespace morvek_trace
