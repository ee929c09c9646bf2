#pragma once

#include "foundation/core/json.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace morvek_trace {

// The system facilities behind the device context. Values may be empty; callers drop those.

// {"os_name", "os_version", "os_build", "total_memory_mb"} of this computer.
QCoro::Task<std::optional<foundation::Json>> loadDeviceInfo();
// {"version", "build_number", "package_name", "app_name"} of this application.
QCoro::Task<std::optional<foundation::Json>> loadAppInfo();
// The runtime's version text, whose first word the reports carry.
QString runtimeVersionText();
// The language tag of the primary locale.
QString primaryLocaleTag();
// The system's name for the current time zone.
QString timeZoneName();

}  // namespace morvek_trace
