#pragma once

#include "foundation/core/date_time.h"
#include "foundation/core/json.h"

#include <QString>

#include <optional>

namespace morvek_trace {

using foundation::Json;

// A version 4 UUID from a secure random source, in lower-case 8-4-4-4-12 form.
QString newEventId();
// 16 bytes as 32 lower-case hexadecimal digits; `secure` picks the system's secure source.
QString randomHex32(bool secure);

// One error report as the reporting service receives it.
struct MorvekTraceError {
    QString message;
    QString stackTrace;
    QString platform;
    QString environment = QStringLiteral("production");
    std::optional<QString> releaseVersion;
    foundation::DateTime timestamp;  // local time of capture
    Json extra = Json::object();
    std::optional<Json> tags;  // text to text
    QString eventId = newEventId();

    // The same report with other extra data and, as every new value has, a new event id.
    MorvekTraceError rebuiltWith(Json nextExtra) const;

    // Keys in the service's order; "breadcrumbs" moves out of the extra to the top level.
    Json toJson() const;
    QString toString() const;
};

// The time form of every reporter text: local time without zone designator, milliseconds, and
// three more digits only when the microseconds are not zero.
QString reportTimeText(const foundation::DateTime& time);

}  // namespace morvek_trace
