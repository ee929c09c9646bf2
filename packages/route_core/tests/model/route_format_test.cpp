/*
 * Checks how a route format is recognised from a file name and how it converts to and from its
 * text forms. File names are matched loosely and format names exactly, and each format listed has
 * to survive a trip through its own name.
 */
#include "route_core/model/route_format.h"

#include <gtest/gtest.h>

namespace route_core {
namespace {

TEST(RouteFormat, FromFileName) {
    // Only the text after the last dot decides, in either case: a.b.kmz gives kmz and
    // archive.tar.gz gives nothing. The dot is required, so a bare "kml" is refused while ".gpx"
    // is accepted.
    const std::pair<const char*, std::optional<RouteFormat>> cases[] = {
        {"walk.gpx", RouteFormat::gpx},
        {"WALK.GPX", RouteFormat::gpx},
        {"city.kml", RouteFormat::kml},
        {"a.b.kmz", RouteFormat::kmz},
        {"route.geojson", RouteFormat::geojson},
        {"route.json", RouteFormat::geojson},
        {"route.JSON", RouteFormat::geojson},
        {"kml", std::nullopt},
        {"notes.txt", std::nullopt},
        {"archive.tar.gz", std::nullopt},
        {"gpx.", std::nullopt},
        {"", std::nullopt},
        {".gpx", RouteFormat::gpx},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(routeFormatFromFileName(QString::fromUtf8(name)), expected) << name;
}

TEST(RouteFormat, NamesLabelsAndTextForms) {
    struct Case {
        RouteFormat format;
        const char* extension;
        const char* label;
    };
    // The rows follow the order of kAllRouteFormats, since the loop compares the two by index.
    const Case cases[] = {{RouteFormat::kml, "kml", "KML"},
                          {RouteFormat::kmz, "kmz", "KMZ"},
                          {RouteFormat::gpx, "gpx", "GPX"},
                          {RouteFormat::geojson, "geojson", "GeoJSON"}};
    // Stops the test before the loop can index past the end of a shorter list.
    ASSERT_EQ(kAllRouteFormats.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kAllRouteFormats[i], c.format);
        EXPECT_EQ(routeFormatExtension(c.format), QString::fromLatin1(c.extension));
        EXPECT_EQ(routeFormatLabel(c.format), QString::fromLatin1(c.label));
        EXPECT_EQ(routeFormatToString(c.format), QStringLiteral("RouteFormat.") + QString::fromLatin1(c.extension));
        EXPECT_EQ(routeFormatFromName(routeFormatName(c.format)), c.format);
    }
    // Unlike a file name, a format name is case-sensitive, so capitals give no match.
    EXPECT_FALSE(routeFormatFromName(QStringLiteral("GPX")));
}

}  // namespace
}  // namespace route_core
