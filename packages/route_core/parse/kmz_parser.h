#pragma once

#include "route_core/model/geo_route.h"

#include <QByteArray>
#include <QString>

namespace route_core {

// What a KMZ may hold before it is refused rather than read: it comes from outside.
struct KmzLimits {
    long long maxEntries = 10'000;
    long long maxKmlBytes = 256LL * 1024 * 1024;
    // What the points, stops and names read from it may take in memory.
    long long maxReadBytes = 256LL * 1024 * 1024;
};

// A zipped KML: the main KML entry, read from memory; nothing is written to disk.
class KmzParser {
public:
    static GeoRoute parse(const QByteArray& bytes, const QString& fallbackName, const KmzLimits& limits = {});
};

}  // namespace route_core
