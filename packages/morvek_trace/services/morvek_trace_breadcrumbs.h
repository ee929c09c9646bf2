/*
 * Keeps a bounded in-memory trail of steps for error reports. The typed helpers all go through
 * add(), which stamps the entry and trims the trail, so the limit holds after every addition.
 */
#pragma once

#include "foundation/core/date_time.h"
#include "morvek_trace/models/breadcrumb.h"

#include <deque>
#include <optional>

namespace morvek_trace {

// The trail of recent steps that reports carry, oldest first.
class MorvekTraceBreadcrumbs {
public:
    // The clock can be replaced, which makes the entry times predictable in a test.
    explicit MorvekTraceBreadcrumbs(foundation::Clock clock = foundation::systemClock()) : clock_(std::move(clock)) {}

    void add(QString message, std::optional<foundation::Json> data, BreadcrumbType type);
    void addError(QString message, std::optional<foundation::Json> data) {
        add(std::move(message), std::move(data), BreadcrumbType::error);
    }
    void addSystem(QString message, std::optional<foundation::Json> data) {
        add(std::move(message), std::move(data), BreadcrumbType::system);
    }
    void addInfo(QString message, std::optional<foundation::Json> data) {
        add(std::move(message), std::move(data), BreadcrumbType::info);
    }

    foundation::Json getBreadcrumbsJson() const;
    // The trail keeps at most 20.
    void setMaxBreadcrumbs();
    int size() const { return static_cast<int>(breadcrumbs_.size()); }

private:
    void trim();

    foundation::Clock clock_;
    // A deque, because entries join at the back and leave at the front.
    std::deque<Breadcrumb> breadcrumbs_;
    int max_ = 20;
};

}  // namespace morvek_trace
