/*
 * Formats a point as a single line of text, writing null for an altitude or time that is not set.
 */
#include "route_core/model/geo_point.h"

#include "foundation/core/number_text.h"

namespace route_core {

QString GeoPoint::toString() const {
    return QStringLiteral("GeoPoint(lat: %1, lng: %2, altitude: %3, time: %4)")
        .arg(numberText(lat), numberText(lng), altitude ? numberText(*altitude) : QStringLiteral("null"),
             time ? time->toIso8601() : QStringLiteral("null"));
}

}  // namespace route_core
