/*
 * Pins down how a saved route is stored as JSON and read back. The SavedRoute tests start from one
 * fixed record, changed through its with-methods or by editing the map that toMap gives. The
 * results are then compared as exact text, as a rebuilt value or by the type of exception thrown.
 * Together they draw the line between fields that fall back to a default and fields whose absence
 * or wrong type makes fromMap throw. The last test exercises decodeJson alone, the step that turns
 * stored bytes into the map.
 */
#include "route_core/foundation_names.h"
#include "route_core/library/saved_route.h"

#include <gtest/gtest.h>

using namespace route_core;

namespace {

GeoPoint savedPoint(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

// lastPlayedAt is the one stored field left unset, so the exact-text test sees it written as null.
SavedRoute sample() {
    SavedRoute r;
    r.id = "gqll7vatq8";
    r.name = "Morning walk";
    r.fileName = "walk.kml";
    r.format = RouteFormat::kml;
    r.sizeBytes = 120;
    r.distanceMeters = 1234.5;
    r.pointCount = 3;
    // The points carry only a position because the stored form of a point is a bare [lat,lng]
    // pair.
    r.preview = {savedPoint(52.0, 4.5), savedPoint(52.1, 4.6)};
    r.stops = {};
    r.hasAltitude = false;
    // The last argument counts microseconds: 589793 is written as .589793, so all six digits have
    // to survive.
    r.importedAt = DateTime::local(2025, 3, 14, 9, 26, 53, 589793);
    return r;
}

TEST(SavedRoute, MetaJsonHasTheStoredKeysInOrder) {
    EXPECT_EQ(encodeJson(sample().toMap()),
              QByteArray(R"({"id":"gqll7vatq8","name":"Morning walk","fileName":"walk.kml","format":"kml",)"
                         R"("sizeBytes":120,"distanceMeters":1234.5,"pointCount":3,"preview":[[52.0,4.5],[52.1,4.6]],)"
                         R"("stops":[],"hasAltitude":false,"importedAt":"2025-03-14T09:26:53.589793",)"
                         R"("lastPlayedAt":null})"));
    // Whole numbers stay doubles where the field is one, and milliseconds are always written.
    auto r = sample()
                 .withDistanceMeters(0)
                 .withImportedAt(DateTime::local(2025, 3, 14, 9, 26, 53))
                 .withLastPlayedAt(DateTime::local(2025, 3, 15, 8, 0, 0, 1000));
    // The last argument of 1000 microseconds is one millisecond, so it is written as .001 with no
    // further digits.
    const QByteArray text = encodeJson(r.toMap());
    EXPECT_TRUE(text.contains(R"("distanceMeters":0.0,)")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"("importedAt":"2025-03-14T09:26:53.000")")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(R"("lastPlayedAt":"2025-03-15T08:00:00.001"})")) << text.toStdString();
}

TEST(SavedRoute, RoundTripsThroughItsMap) {
    // The fields changed here move away from the sample's empty, false and null values, so one
    // that was lost on the way and came back as a default would break the equality.
    auto r = sample()
                 .withStops({savedPoint(-33.5, 151.25)})
                 .withHasAltitude(true)
                 .withFormat(RouteFormat::geojson)
                 .withLastPlayedAt(DateTime::local(2024, 1, 2, 3, 4, 5, 6));
    // The play time ends in 6 microseconds, which a form limited to milliseconds would drop.
    EXPECT_EQ(SavedRoute::fromMap(decodeJson(encodeJson(r.toMap()))), r);
    // A time written with a zone reads back as the same moment and writes back the same way.
    auto utc = sample().withImportedAt(DateTime::utc(2025, 3, 14, 9, 26, 53));
    EXPECT_EQ(SavedRoute::fromMap(decodeJson(encodeJson(utc.toMap()))), utc);
}

TEST(SavedRoute, LenientFieldsReadAsTheirDefaults) {
    Json map = sample().toMap();
    // The fraction is cut off, not rounded: 120.9 reads as 120, where rounding would give 121.
    map["sizeBytes"] = 120.9;
    map["pointCount"] = 3.0;
    map["distanceMeters"] = 7;
    // An entry needs two leading numbers. [1,2,99] keeps 1 and 2 and ignores the rest, while [3],
    // "x" and the object are skipped without failing the list, so two points remain.
    map["preview"] = Json::parse(R"([[1,2,99],[3],"x",{"a":1},[5.5,6.5]])");
    map["stops"] = "not a list";
    // Only a real boolean counts, so the text "true" reads as false.
    map["hasAltitude"] = "true";
    map["lastPlayedAt"] = 5;
    SavedRoute r = SavedRoute::fromMap(map);
    EXPECT_EQ(r.sizeBytes, 120);
    EXPECT_EQ(r.pointCount, 3);
    EXPECT_EQ(r.distanceMeters, 7.0);
    EXPECT_EQ(r.preview, (std::vector<GeoPoint>{savedPoint(1, 2), savedPoint(5.5, 6.5)}));
    EXPECT_TRUE(r.stops.empty());
    EXPECT_FALSE(r.hasAltitude);
    EXPECT_EQ(r.lastPlayedAt, std::nullopt);
}

TEST(SavedRoute, MissingOrWrongFieldsAreRefused) {
    struct Case {
        const char* key;
        Json value;  // null erases the key
    };
    // These rows mark where leniency ends. A boolean is not taken for a number, an unknown format
    // is refused like an absent one, and a preview pair of the right length but holding text
    // throws, although a pair that is too short is merely skipped.
    const Case cases[] = {
        {"id", nullptr},
        {"name", 5},
        {"fileName", Json::array()},
        {"format", "shp"},
        {"format", nullptr},
        {"sizeBytes", "120"},
        {"distanceMeters", nullptr},
        {"pointCount", true},
        {"importedAt", nullptr},
        {"importedAt", 12},
        {"preview", Json::parse(R"([["a","b"]])")},
    };
    for (const Case& c : cases) {
        Json map = sample().toMap();
        // The null rows therefore test an absent key, not a key that holds null.
        if (c.value.is_null()) {
            map.erase(c.key);
        } else {
            map[c.key] = c.value;
        }
        EXPECT_THROW(SavedRoute::fromMap(map), JsonFieldException) << c.key << " = " << c.value.dump();
    }
    // A date that does not parse is a plain format failure, not a shape failure.
    Json map = sample().toMap();
    map["importedAt"] = "yesterday";
    // The shape failure is caught first, so it cannot slip into the FormatException branch if that
    // type would match it as well. Returning without a throw is a failure too.
    try {
        SavedRoute::fromMap(map);
        ADD_FAILURE();
    } catch (const JsonFieldException&) {
        ADD_FAILURE() << "a bad date is not a wrong type";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "Invalid date format: yesterday");
    }
}

TEST(Json, DecodeRefusesBadTextClearly) {
    const QByteArray bad[] = {
        QByteArray("{\"a\":\"\xff\"}"),          // not UTF-8
        QByteArray("{\"a\":\"\xed\xa0\x80\"}"),  // an encoded surrogate
        QByteArray("{\"a\":"),                   // cut off
        QByteArray(200, '['),                    // nested beyond any stored form
        QByteArray(""),
    };
    for (const QByteArray& bytes : bad) EXPECT_THROW(decodeJson(bytes), FormatException) << bytes.toStdString();
    // Integers and doubles stay distinct through decoding: 1 is not widened and 2.0 keeps its
    // fraction.
    EXPECT_EQ(decodeJson(QByteArray("[1,2.0]")).dump(), "[1,2.0]");
}

}  // namespace
