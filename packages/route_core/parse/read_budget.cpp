/*
 * Raises the error that ends a read once its charges pass the limit, giving that limit in the
 * message.
 */
#include "route_core/parse/read_budget.h"

#include "route_core/parse/route_parse_exception.h"

namespace route_core::parse {

void ReadBudget::exceeded() const {
    // Shifting by 20 drops the remainder: 67,124,864 bytes shows as 64 MiB.
    const QString size = QString::number(limit_ >> 20) + QStringLiteral(" MiB");
    throw RouteParseException(QStringLiteral("This file is too large to read"),
                              {QStringLiteral("route data over ") + size + QStringLiteral(" once read")},
                              {QStringLiteral("at most ") + size + QStringLiteral(" of points and names")});
}

}  // namespace route_core::parse
