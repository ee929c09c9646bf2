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
    foundation::DateTime timestamp;  // local time of recording
    std::optional<foundation::Json> data;

    foundation::Json toJson() const;
    // "[BreadcrumbType.<member>] <message>"
    QString toString() const;
};

}  // namespace morvek_trace
