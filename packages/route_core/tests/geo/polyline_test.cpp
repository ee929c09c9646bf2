#include "foundation/core/errors.h"
#include "route_core/foundation_names.h"
#include "route_core/geo/polyline.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace route_core {
namespace {

TEST(Polyline, DecodesAKnownLine) {
    struct Case {
        QString text;
        std::vector<std::pair<double, double>> points;
    };
    const Case cases[] = {
        {QStringLiteral("_p~iF~ps|U_ulLnnqC_mqNvxq`@"), {{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}}},
        {QString(), {}},
        {QStringLiteral("??"), {{0, 0}}},
        // Each point adds to the last: two steps of (+0.00001, -0.00001).
        {QStringLiteral("A@A@"), {{0.00001, -0.00001}, {0.00002, -0.00002}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::vector<GeoPoint> points = decodePolyline(c.text);
        ASSERT_EQ(points.size(), c.points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_DOUBLE_EQ(points[i].lat, c.points[i].first);
            EXPECT_DOUBLE_EQ(points[i].lng, c.points[i].second);
            EXPECT_FALSE(points[i].altitude);
            EXPECT_FALSE(points[i].time);
        }
    }
}

TEST(Polyline, ACutTextFails) {
    const QString cut[] = {
        QStringLiteral("_p~iF~ps|U_"),  // the last character carries the continuation bit
        QStringLiteral("_p~iF~ps|U_ulLnnqC_"),
        QStringLiteral("_p~iF"),  // a latitude without its longitude
        QStringLiteral("~"),
    };
    for (const QString& text : cut) {
        SCOPED_TRACE(text.toStdString());
        try {
            decodePolyline(text);
            ADD_FAILURE();
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Polyline ends in the middle of a value"));
        }
    }
}

TEST(Polyline, OverlongValuesDoNotOverflow) {
    // Fourteen continuation characters push the shift past 64; the bits beyond it are dropped.
    const QString text = QString(14, QLatin1Char('~')) + QStringLiteral("?") + QStringLiteral("?");
    const std::vector<GeoPoint> points = decodePolyline(text);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].lat, 0);  // all 64 bits set: zigzag -1 ^ -1
    EXPECT_EQ(points[0].lng, 0);
}

TEST(Polyline, RunningSumsWrapInsteadOfOverflowing) {
    // "}~~~~~~~~~~~F" is 2^62 - 1; three of them carry the latitude sum past 64 bits.
    const QString big = QStringLiteral("}") + QString(11, QLatin1Char('~')) + QStringLiteral("F");
    const std::vector<GeoPoint> points =
        decodePolyline(big + QStringLiteral("?") + big + QStringLiteral("?") + big + QStringLiteral("?"));
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].lat, 4611686018427387903.0 / 100000.0);
    EXPECT_EQ(points[2].lat, static_cast<double>(static_cast<std::int64_t>(3 * 4611686018427387903ULL)) / 100000.0);
    EXPECT_EQ(points[2].lng, 0);
}

}  // namespace
}  // namespace route_core
