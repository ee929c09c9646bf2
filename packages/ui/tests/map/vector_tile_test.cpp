/*
 * Runs the vector tile decoder over tiles from a corpus on disk and over short byte strings
 * written in the tests. Decoding goes in two steps: VectorTile::decode turns bytes into layers,
 * keys, values and features whose geometry stays a list of encoded integers, and decodeGeometry
 * later turns one feature's integers into points. Bad input can therefore surface at either step,
 * and the tests pin down which one throws. Corpus bytes come from one helper, which gives an empty
 * array when a file can't be opened.
 */
#include "ui/map/vector/vector_tile.h"

#include "foundation/core/errors.h"
#include "foundation/core/json.h"
#include "testing/corpus.h"

#include <QFile>

#include <gtest/gtest.h>

using foundation::Json;
using ui::vt::VectorTile;

namespace {

QByteArray corpusFile(const QString& path) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/mvt-fixtures/") + path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

Json valueJson(const ui::vt::StyleValue& v) { return v.toJson(); }

}  // namespace

// Every valid fixture decodes to exactly the layers, keys, values and features its JSON lists.
TEST(VectorTile, ValidFixturesDecodeAsTheirExpectedJson) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    for (const char* id : {"017", "018", "019", "022", "038"}) {
        SCOPED_TRACE(id);
        const QByteArray bytes = corpusFile(QStringLiteral("fixtures/%1/tile.mvt").arg(id));
        ASSERT_FALSE(bytes.isEmpty());
        const Json expected = foundation::decodeJson(corpusFile(QStringLiteral("fixtures/%1/tile.json").arg(id)));
        const VectorTile tile = VectorTile::decode(bytes);
        // Asserted, not just expected, because the loop indexes the JSON by the tile's own
        // positions; the same goes for the keys, values and features below.
        ASSERT_EQ(tile.layers.size(), expected["layers"].size());
        for (size_t l = 0; l < tile.layers.size(); ++l) {
            const auto& layer = tile.layers[l];
            const Json& want = expected["layers"][l];
            EXPECT_EQ(layer.name, want["name"].get<std::string>());
            EXPECT_EQ(layer.version, want["version"].get<uint32_t>());
            EXPECT_EQ(layer.extent, want["extent"].get<uint32_t>());
            ASSERT_EQ(layer.keys.size(), want["keys"].size());
            for (size_t k = 0; k < layer.keys.size(); ++k) EXPECT_EQ(layer.keys[k], want["keys"][k].get<std::string>());
            ASSERT_EQ(layer.values.size(), want["values"].size());
            for (size_t v = 0; v < layer.values.size(); ++v) {
                const Json& typed = want["values"][v];
                // Each expected value is an object whose first entry holds the payload; that is
                // compared, and the entry's key only shows in the failure text.
                const Json number = typed.begin().value();
                const Json got = valueJson(layer.values[v]);
                // A float widened to double misses the decimal in the JSON by a little: 3.1 comes
                // back as about 3.0999999, some 1e-7 off and well inside 1e-6. Everything else
                // must match exactly.
                if (number.is_number()) EXPECT_NEAR(got.get<double>(), number.get<double>(), 1e-6) << typed.dump();
                else EXPECT_EQ(got, number) << typed.dump();
            }
            ASSERT_EQ(layer.features.size(), want["features"].size());
            for (size_t f = 0; f < layer.features.size(); ++f) {
                const auto& feature = layer.features[f];
                const Json& wf = want["features"][f];
                EXPECT_EQ(feature.id, wf["id"].get<uint64_t>());
                EXPECT_EQ(int(feature.type), wf["type"].get<int>());
                EXPECT_EQ(feature.tags, wf["tags"].get<std::vector<uint32_t>>());
                EXPECT_EQ(feature.geometry, wf["geometry"].get<std::vector<uint32_t>>());
                EXPECT_NO_THROW(layer.decodeGeometry(feature));
            }
        }
    }
}

TEST(VectorTile, GeometryDecodesToTileUnits) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    const VectorTile point = VectorTile::decode(corpusFile("fixtures/017/tile.mvt"));
    const auto parts = point.layers[0].decodeGeometry(point.layers[0].features[0]);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], (std::vector<QPointF>{{25, 17}}));

    const VectorTile polygon = VectorTile::decode(corpusFile("fixtures/019/tile.mvt"));
    const auto rings = polygon.layers[0].decodeGeometry(polygon.layers[0].features[0]);
    ASSERT_EQ(rings.size(), 1u);
    // Each stored position is a step from the one before: (3,6), then +5,+6 gives (8,12), then
    // +12,+22 gives (20,34). Closing the ring repeats its first point, so three corners come back
    // as four points.
    EXPECT_EQ(rings[0], (std::vector<QPointF>{{3, 6}, {8, 12}, {20, 34}, {3, 6}}));
    // A feature's tags are index pairs into its layer's keys and values, so the view needs the
    // layer as well to look up a property by name.
    const ui::vt::TileFeatureView view(polygon.layers[0], polygon.layers[0].features[0]);
    EXPECT_EQ(view.property("hello")->string(), "world");
    EXPECT_FALSE(view.property("nothing"));
    EXPECT_EQ(view.geometryType(), 3);
}

TEST(VectorTile, HugeCommandCountsFailWithoutAllocating) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    for (const char* id : {"051", "058"}) {
        // The tile itself has to decode, since the counts sit unread in the encoded geometry; the
        // throw is expected from decodeGeometry below.
        const VectorTile tile = VectorTile::decode(corpusFile(QStringLiteral("fixtures/%1/tile.mvt").arg(id)));
        ASSERT_FALSE(tile.layers.empty()) << id;
        const auto& layer = tile.layers[0];
        ASSERT_FALSE(layer.features.empty()) << id;
        EXPECT_THROW(layer.decodeGeometry(layer.features[0]), foundation::FormatException) << id;
    }
}

TEST(VectorTile, RealWorldTilesDecodePlainAndGzipped) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    const VectorTile chicago = VectorTile::decode(corpusFile("real-world/chicago/13-2101-3044.mvt"));
    EXPECT_EQ(chicago.layers.size(), 13u);
    const auto* road = chicago.layer("road");
    ASSERT_TRUE(road);
    EXPECT_EQ(road->features.size(), 672u);
    size_t decoded = 0;
    // Counts the roads that give at least one part, so equality with the feature count means none
    // decoded to nothing.
    for (const auto& f : road->features) decoded += road->decodeGeometry(f).empty() ? 0 : 1;
    EXPECT_EQ(decoded, road->features.size());
    EXPECT_EQ(chicago.layer("landuse")->features.size(), 373u);

    // The gzipped bytes go in as they are; decode has to unpack them itself.
    const VectorTile packed = VectorTile::decode(corpusFile("real-world/compressed/14-9384-9577.mvt.gz"));
    EXPECT_EQ(packed.layers.size(), 9u);
}

TEST(VectorTile, BrokenBytesFailAsFormatErrors) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    const QByteArray chicago = corpusFile("real-world/chicago/13-2101-3044.mvt");
    const QByteArray gz = corpusFile("real-world/compressed/14-9384-9577.mvt.gz");
    // Two real tiles cut in half, one plain and one gzipped, and five bytes written by hand. An
    // exception of an unrelated type would fail the check just as none would.
    for (const QByteArray& bad :
         {chicago.left(chicago.size() / 2), gz.left(gz.size() / 2), QByteArray("\x1a\xff\xff\xff\x0f", 5)}) {
        EXPECT_THROW(VectorTile::decode(bad), foundation::FormatException);
    }
}

// Fields of another wire type than the format gives them fail the tile, whatever their place.
TEST(VectorTile, FieldsOfTheWrongWireTypeFailTheTile) {
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a one-byte tile: layer as fixed64", QByteArray("\x19", 1)},
        {"layer as varint", QByteArray("\x18\x01", 2)},
        {"layer name as varint", QByteArray("\x1a\x02\x08\x01", 4)},
        {"layer extent as text", QByteArray("\x1a\x03\x2a\x01\x41", 5)},
        {"feature geometry as varint", QByteArray("\x1a\x04\x12\x02\x20\x01", 6)},
        {"feature tags as fixed32", QByteArray("\x1a\x07\x12\x05\x15\x01\x02\x03\x04", 9)},
        {"value text as varint", QByteArray("\x1a\x04\x22\x02\x08\x01", 6)},
        {"value double as varint", QByteArray("\x1a\x04\x22\x02\x18\x01", 6)},
    };
    for (const auto& c : cases) EXPECT_THROW(VectorTile::decode(c.bytes), foundation::FormatException) << c.what;

    // A bool written as a longer varint is still a bool.
    const VectorTile tile = VectorTile::decode(QByteArray("\x1a\x05\x22\x03\x38\x81\x00", 7));
    ASSERT_EQ(tile.layers.size(), 1u);
    ASSERT_EQ(tile.layers[0].values.size(), 1u);
    EXPECT_TRUE(tile.layers[0].values[0].boolean());
    // The length is given because the text ends in a zero byte, which would otherwise be taken for
    // the terminator and lost. This call also passes a std::string_view instead of a QByteArray.
    const std::string raw("\x1a\x04\x22\x02\x38\x00", 6);
    EXPECT_NO_THROW(VectorTile::decode(std::string_view(raw)));
}
