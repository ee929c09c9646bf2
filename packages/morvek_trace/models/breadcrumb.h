#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/json.h"

#include <QString>

#include <optional>

namespace morvek_trace {

enum class BreadcrumbType { error, info, system };

QString breadcrumbTypeName(BreadcrumbType type);

// One step of the trail that reports carry.
struct Breadcrumb {
    QString message;
    BreadcrumbType type = BreadcrumbType::info;
    route_core::DateTime timestamp;  // local time of recording
    std::optional<route_core::Json> data;

    route_core::Json toJson() const;
    // "[BreadcrumbType.<member>] <message>"
    QString toString() const;
};

}  // namespace morvek_trace
