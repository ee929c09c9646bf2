/*
 * Appends timestamped entries to the trail, drops the oldest ones beyond the limit and turns the
 * rest into a JSON array in the order they were added.
 */
#include "morvek_trace/services/morvek_trace_breadcrumbs.h"

namespace morvek_trace {

void MorvekTraceBreadcrumbs::add(QString message, std::optional<foundation::Json> data, BreadcrumbType type) {
    // Stamped here in local time, so callers pass no time of their own.
    breadcrumbs_.push_back(Breadcrumb{std::move(message), type, clock_().toLocal(), std::move(data)});
    trim();
}

foundation::Json MorvekTraceBreadcrumbs::getBreadcrumbsJson() const {
    foundation::Json list = foundation::Json::array();
    for (const Breadcrumb& b : breadcrumbs_) list.push_back(b.toJson());
    return list;
}

void MorvekTraceBreadcrumbs::setMaxBreadcrumbs() {
    max_ = 20;
    trim();
}

void MorvekTraceBreadcrumbs::trim() {
    while (static_cast<int>(breadcrumbs_.size()) > max_) breadcrumbs_.pop_front();
}

}  // namespace morvek_trace
