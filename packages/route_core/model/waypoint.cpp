/*
 * Turns waypoints and their pauses into text, with the duration split up by integer arithmetic.
 */
#include "route_core/model/waypoint.h"

#include <cstdio>
#include <cstdlib>

namespace route_core {

QString durationText(Micros d) {
    long long us = d.count();
    bool negative = us < 0;
    // Negating as unsigned keeps the most negative count defined, where negating the signed value
    // would overflow.
    unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(us) : static_cast<unsigned long long>(us);
    char buf[64];
    // 3723000004 microseconds give 1:02:03.000004; hours are not wrapped at 24.
    std::snprintf(buf, sizeof buf, "%s%llu:%02llu:%02llu.%06llu", negative ? "-" : "", a / 3600000000ULL,
                  a / 60000000ULL % 60, a / 1000000ULL % 60, a % 1000000ULL);
    return QString::fromLatin1(buf);
}

QString Waypoint::toString() const {
    return QStringLiteral("Waypoint(name: %1, point: %2, pause: %3)").arg(name, point.toString(), durationText(pause));
}

}  // namespace route_core
