#pragma once

#include <QLoggingCategory>

namespace foundation {

// The automation area's log: the control server and its connections.
Q_DECLARE_LOGGING_CATEGORY(lcAutomation)

}  // namespace foundation
