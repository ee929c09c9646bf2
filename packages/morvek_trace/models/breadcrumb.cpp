/*
 * Turns a breadcrumb into JSON for reports and into a short line of text, both taking the type's
 * name from one switch.
 */
#include "morvek_trace/models/breadcrumb.h"

#include "morvek_trace/models/morvek_trace_error.h"

namespace morvek_trace {

QString breadcrumbTypeName(BreadcrumbType type) {
    switch (type) {
        case BreadcrumbType::error: return QStringLiteral("error");
        case BreadcrumbType::info: return QStringLiteral("info");
        case BreadcrumbType::system: return QStringLiteral("system");
    }
    // Reached only by a value outside the enumerators; having no default case lets compilers warn
    // about a missing one.
    return QString();
}

foundation::Json Breadcrumb::toJson() const {
    using foundation::toStdString;
    foundation::Json out = foundation::Json::object();
    out["message"] = toStdString(message);
    out["type"] = toStdString(breadcrumbTypeName(type));
    out["timestamp"] = toStdString(reportTimeText(timestamp));
    // Absent data becomes an explicit null, so the key is present either way.
    out["data"] = data ? *data : foundation::Json(nullptr);
    return out;
}

QString Breadcrumb::toString() const {
    return QStringLiteral("[BreadcrumbType.") + breadcrumbTypeName(type) + QStringLiteral("] ") + message;
}

}  // namespace morvek_trace
