#pragma once

#include "route_core/backup/library_backup.h"
#include "route_core/library/saved_route.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace testing_support {

// A library's routes as a backup holds them, made up rather than stored: route i of `prefix` has
// the identifier <prefix>n<i>, a GPX source of `points` points (its size varying with i) and a
// preview of those points, so any of them can be checked byte for byte against a fresh copy.
inline route_core::BackupRoute generatedRoute(const QString& prefix, int i, int points = 12) {
    using namespace route_core;
    SavedRoute r;
    r.id = prefix + QStringLiteral("n") + QString::number(i);
    r.name = QStringLiteral("Route %1 of %2").arg(i).arg(prefix);
    r.fileName = r.id + QStringLiteral(".gpx");
    r.format = RouteFormat::gpx;
    QByteArray gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"><trk><name>" + r.name.toUtf8() +
                     "</name><trkseg>\n";
    const int n = points + i % 7;
    for (int k = 0; k < n; ++k) {
        const double lat = 52 + (i % 1000) * 0.001 + k * 0.0001;
        const double lng = 4 + (i / 1000) * 0.001 + k * 0.0001;
        gpx += "<trkpt lat=\"" + QByteArray::number(lat, 'f', 7) + "\" lon=\"" + QByteArray::number(lng, 'f', 7) +
               "\"/>\n";
        if (k < 80) r.preview.push_back(GeoPoint{lat, lng, std::nullopt, std::nullopt});
    }
    gpx += "</trkseg></trk></gpx>\n";
    r.sizeBytes = gpx.size();
    r.pointCount = n;
    r.distanceMeters = 11.1 * (n - 1);
    r.stops = {r.preview.front()};
    r.importedAt = foundation::DateTime::local(2025, 3, 14, 9, 26, 53).add(foundation::Micros(i));
    return BackupRoute{std::move(gpx), std::move(r)};
}

inline std::vector<route_core::BackupRoute> generatedRoutes(const QString& prefix, int count, int points = 12) {
    std::vector<route_core::BackupRoute> routes;
    routes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) routes.push_back(generatedRoute(prefix, i, points));
    return routes;
}

}  // namespace testing_support
