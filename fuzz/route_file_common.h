#pragma once

#include "route_core/geo/geo_path.h"
#include "route_core/parse/gpx_parser.h"
#include "route_core/parse/kml_parser.h"
#include "route_core/parse/route_parser.h"
#include "route_core/parse/utf8_text.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace vepra_fuzz {

// Every failure of a reader is a RouteParseException; anything else escapes and is a finding. A
// route that reads must hold what the readers promise.
inline int readRouteFile(const std::uint8_t* data, std::size_t size, const char* fileName) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const route_core::GeoRoute route = route_core::parseUsableRouteFile(bytes, QString::fromLatin1(fileName));
        for (const route_core::GeoPoint& p : route.points) {
            if (!std::isfinite(p.lat) || !std::isfinite(p.lng) || std::fabs(p.lat) > 90 || std::fabs(p.lng) > 180)
                std::abort();
            if (p.altitude && !std::isfinite(*p.altitude)) std::abort();
        }
        for (const route_core::Waypoint& w : route.waypoints) {
            if (w.name.isEmpty() || w.pause.count() < 0) std::abort();
        }
        if (route.points.size() < 2 || route.name.isEmpty()) std::abort();
        (void)route.distanceMeters();
    } catch (const route_core::RouteParseException&) {
    }
    return 0;
}

// The quick XML read must give what the general one gives whenever it takes a text: the same
// route, or the same failure.
inline int compareXmlPaths(const std::uint8_t* data, std::size_t size, bool gpx) {
    using namespace route_core;
    const QByteArray text =
        parse::decodeText(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const std::string_view view = parse::view(text);
    std::optional<GeoRoute> general, quick;
    QString generalFailure, quickFailure;
    try {
        parse::ReadBudget budget = parse::ReadBudget::forText(view.size());
        general = gpx ? GpxParser::parse(view, "fuzz", budget, parse::XmlPath::generalOnly)
                      : KmlParser::parse(view, "fuzz", RouteFormat::kml, parse::XmlPath::generalOnly);
    } catch (const RouteParseException& e) {
        generalFailure = e.toString();
    }
    bool taken = true;
    try {
        parse::ReadBudget budget = parse::ReadBudget::forText(view.size());
        quick = gpx ? GpxParser::parseQuickly(view, "fuzz", budget) : KmlParser::parseQuickly(view, "fuzz");
        taken = quick.has_value();
    } catch (const RouteParseException& e) {
        quickFailure = e.toString();
    }
    if (taken && (general != quick || generalFailure != quickFailure)) std::abort();
    return 0;
}

}  // namespace vepra_fuzz
