/*
 * Words the failure for a file without a route; countLabel gives empty text for zero so that
 * throwNoRoute can drop that label.
 */
#include "route_core/parse/no_route.h"

#include "route_core/parse/route_parse_exception.h"

namespace route_core::parse {

QString countLabel(long long count, const QString& noun) {
    if (count == 0) return {};
    if (count == 1) return QStringLiteral("1 ") + noun;
    return QString::number(count) + QLatin1Char(' ') + noun + QLatin1Char('s');
}

void throwNoRoute(const QStringList& labels, const QStringList& expected) {
    QStringList found;
    for (const QString& l : labels)
        if (!l.isEmpty()) found << l;
    // Also covers an empty list of labels, so the message still names something found.
    if (found.isEmpty()) found << QStringLiteral("nothing usable");
    throw RouteParseException(QStringLiteral("No route in this file"), found, expected);
}

}  // namespace route_core::parse
