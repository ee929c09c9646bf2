/*
 * Draws vector tiles, alone and through a whole map view, and checks the pixels that come out. The
 * renderer tests read a style into a theme, decode a tile and pass both with a target to the
 * renderer, keying the tile by the source name that the style's layers use. The map view tests get
 * their tiles from the fixture's server and have them drawn by workers, so they grab the view
 * repeatedly until the expected colours appear. Expected positions follow from 4096 tile units
 * across 256 pixels, 16 units to a pixel. Tests that need the corpus skip without it, and setting
 * VEPRA_MAP_PNG saves images without changing a check.
 */
#include "ui/map/base_map_layer.h"
#include "ui/map/map_view.h"
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/vector_tile_renderer.h"

#include "map_test_support.h"
#include "testing/corpus.h"

#include <QFile>

#include <algorithm>

using namespace map_test;

namespace {

// Counts the pixels whose red, green and blue each lie within the tolerance, bounds included;
// alpha is ignored. With the default of 12, a channel wanted at 51 matches from 39 to 63, and a
// tolerance of 0 takes the exact colour only.
int countColour(const QImage& image, QColor colour, int tolerance = 12) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace

TEST(VectorTileRenderer, DrawsFillsLinesAndLabelsOfTheTheme) {
    const auto theme = ui::vt::MapTheme::read(smallStyle("u"));
    // A layer left out of the theme is named here instead of making the whole read fail, so the
    // rest of the style can still be drawn below.
    EXPECT_EQ(theme->skipped(), QStringList({"hillshade"}));
    // The leading number is the geometry type: 1 a point, 2 a line, 3 a polygon, whose ring
    // repeats its first point at the end. The town lands near pixel (62, 206), below the water and
    // clear of the pixels sampled later.
    BuiltFeature town{1, {{{1000, 3300}}}, {{"name:latin", "Springfield"}}};
    auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(
        buildTile({{"water", {BuiltFeature{3, {{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}, {0, 0}}}, {}}}},
                   {"transportation",
                    {BuiltFeature{2, {{{0, 3072}, {4096, 3072}}}, {{"class", "primary"}}},
                     BuiltFeature{2, {{{0, 3800}, {4096, 3800}}}, {{"class", "path"}}}}},
                   {"place", {town}}})));
    ui::vt::VectorTileRenderer::Target target;
    target.zoom = 14;
    const QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"openmaptiles", tile}}, target);
    ASSERT_EQ(image.size(), QSize(256, 256));
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) image.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/small.png");
    // The samples sit where antialiasing can't blend them, so exact colours can be compared. The
    // water ends at 2048 / 16 = 128, the primary road runs along 3072 / 16 = 192, and the path
    // would run along 3800 / 16 = 237.5, which is why row 237 must still show the background.
    EXPECT_EQ(image.pixelColor(40, 40), QColor(0, 0, 255));           // water, top-left quarter
    EXPECT_EQ(image.pixelColor(200, 40), QColor(0xf8, 0xf4, 0xf0));   // background
    EXPECT_EQ(image.pixelColor(200, 192), QColor(255, 0, 0));         // the primary road
    EXPECT_EQ(image.pixelColor(200, 237), QColor(0xf8, 0xf4, 0xf0));  // the path is filtered out
    // Letter shapes and their exact places depend on the fonts of the machine, so dark pixels are
    // counted over the whole image. The wide tolerance of 40 also takes in partly blended glyph
    // edges.
    EXPECT_GT(countColour(image, QColor(0x33, 0x33, 0x33), 40), 20);  // the label's letters

    // The lower-right quarter of the same tile, drawn one zoom deeper.
    target.zoom = 15;
    // Splitting in two and taking column 1, row 1 leaves units 2048 to 4096 each way for the same
    // 256 pixels, so a pixel is now 8 units. The road moves to (3072 - 2048) / 8 = 128, and pixel
    // (10, 10) is unit 2128, just past the water's edge at 2048.
    target.split = 2;
    target.col = 1;
    target.row = 1;
    const QImage deeper = ui::vt::VectorTileRenderer::render(*theme, {{"openmaptiles", tile}}, target);
    EXPECT_EQ(deeper.pixelColor(100, 128), QColor(255, 0, 0));  // the road lies at half height now
    EXPECT_EQ(deeper.pixelColor(10, 10), QColor(0xf8, 0xf4, 0xf0));
}

TEST(VectorTileRenderer, RealWorldTileDrawsWithAStreetsTheme) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/mvt-fixtures/real-world/chicago/13-2101-3044.mvt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(f.readAll()));
    // Roads other than motorway and trunk take the white fallback, which is the colour counted
    // below. At zoom 13 the width interpolates to 1 + 7 * (1.5^3 - 1) / (1.5^6 - 1) = 2.6.
    const Json style = Json::parse(R"json({"layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#f2efe9"}},
      {"id": "landuse", "type": "fill", "source": "s", "source-layer": "landuse",
       "paint": {"fill-color": ["match", ["get", "class"], "park", "#c8e6c0", "#e8e0d8"]}},
      {"id": "water", "type": "fill", "source": "s", "source-layer": "water", "paint": {"fill-color": "#a0c8f0"}},
      {"id": "building", "type": "fill", "source": "s", "source-layer": "building",
       "paint": {"fill-color": "#d9d0c9", "fill-outline-color": "#c9c0b9"}},
      {"id": "road", "type": "line", "source": "s", "source-layer": "road",
       "layout": {"line-join": "round", "line-cap": "round"},
       "paint": {"line-color": ["match", ["get", "class"], ["motorway", "trunk"], "#e892a2", "#ffffff"],
                 "line-width": ["interpolate", ["exponential", 1.5], ["zoom"], 10, 1, 16, 8]}},
      {"id": "road-label", "type": "symbol", "source": "s", "source-layer": "road_label",
       "layout": {"text-field": "{name}", "symbol-placement": "line", "text-size": 11},
       "paint": {"text-color": "#555", "text-halo-color": "#fff", "text-halo-width": 1}}
    ]})json");
    const auto theme = ui::vt::MapTheme::read(style);
    ui::vt::VectorTileRenderer::Target target;
    target.zoom = 13;
    target.sizePx = 512;
    const QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"s", tile}}, target);
    // Tolerance 0 counts pure white alone, which keeps out the pale fills and the blended edges of
    // lines.
    EXPECT_GT(countColour(image, QColor(255, 255, 255), 0), 2000);  // many road pixels
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) image.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/chicago.png");
}

// The lines drawn the fast ways (round ones as their shapes, others in pieces) against each
// stroked whole, on the corpus' dense tiles with the published liberty style and a streets theme,
// at one and two device pixels a point: only antialiasing may differ. Round lines' edges come from
// Qt's line filler, a level or two off its path filler along every edge, hence a mean difference
// of some tenths of a level; a line drawn wrong would put many pixels far off.
TEST(VectorTileRenderer, FastLinesDrawWhatWholeStrokesDraw) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    // A file that can't be opened gives an empty array, which the assertion after the reads turns
    // into a failure. The lambda can't assert by itself, since a fatal assertion needs a function
    // returning void.
    const auto read = [](const char* relative) {
        QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + QLatin1String(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray liberty = read("openfreemap-styles/styles/liberty/style.json");
    const QByteArray omt = read("omt-tiles/omt-13-2101-3044.mvt"),
                     chicago = read("mvt-fixtures/real-world/chicago/13-2101-3044.mvt");
    ASSERT_FALSE(liberty.isEmpty() || omt.isEmpty() || chicago.isEmpty());
    // This style mixes kinds of line on purpose: a casing in two strands around a gap, a road with
    // round joins and caps, and a dashed rail. Dropping one would leave that kind uncompared for
    // the chicago tile.
    const auto streets = ui::vt::MapTheme::read(Json::parse(R"json({"layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#f2efe9"}},
      {"id": "landuse", "type": "fill", "source": "s", "source-layer": "landuse", "paint": {"fill-color": "#e8e0d8"}},
      {"id": "building", "type": "fill", "source": "s", "source-layer": "building",
       "paint": {"fill-color": "#d9d0c9", "fill-outline-color": "#c9c0b9"}},
      {"id": "road-casing", "type": "line", "source": "s", "source-layer": "road",
       "filter": ["in", "class", "motorway", "trunk", "primary"],
       "paint": {"line-color": "#c0a0a0", "line-gap-width": 4, "line-width": 1}},
      {"id": "road", "type": "line", "source": "s", "source-layer": "road",
       "layout": {"line-join": "round", "line-cap": "round"},
       "paint": {"line-color": ["match", ["get", "class"], ["motorway", "trunk"], "#e892a2", "#ffffff"],
                 "line-width": ["interpolate", ["exponential", 1.5], ["zoom"], 10, 1, 16, 8]}},
      {"id": "rail", "type": "line", "source": "s", "source-layer": "road", "filter": ["==", "class", "major_rail"],
       "paint": {"line-color": "#999", "line-width": 1, "line-dasharray": [3, 3]}}
    ]})json"));
    const auto libertyTheme =
        ui::vt::MapTheme::read(ui::EnglishMapStyle::englishStyle(Json::parse(liberty.toStdString())));
    struct Case {
        const char* name;
        std::shared_ptr<const ui::vt::MapTheme> theme;
        std::string source;
        QByteArray tile;
        double pixelRatio;
    };
    // Each source name has to be the one its style's layers refer to, because the tile is handed
    // to the renderer under that key.
    const Case cases[] = {
        {"liberty 1x", libertyTheme, "openmaptiles", omt, 1},
        {"liberty 2x", libertyTheme, "openmaptiles", omt, 2},
        {"streets 1x", streets, "s", chicago, 1},
        {"streets 2x", streets, "s", chicago, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(c.tile));
        ui::vt::VectorTileRenderer::Target target;
        // Zoom, column and row repeat the 13-2101-3044 of both tile files' names.
        target.zoom = 13;
        target.x = 2101;
        target.y = 3044;
        target.pixelRatio = c.pixelRatio;
        const QImage fast = ui::vt::VectorTileRenderer::renderGeometry(*c.theme, {{c.source, tile}}, target);
        // The target is shared by both renderings and only this flag changes between them, so the
        // fast image has to be drawn before it is set.
        target.wholeStrokes = true;
        const QImage whole = ui::vt::VectorTileRenderer::renderGeometry(*c.theme, {{c.source, tile}}, target);
        // The loops below take their bounds from the whole image and index both, so unequal sizes
        // must end the test here.
        ASSERT_EQ(fast.size(), whole.size());
        long long sum = 0;
        int off = 0, worst = 0;
        for (int y = 0; y < whole.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(fast.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
            for (int x = 0; x < whole.width(); ++x) {
                // A pixel's difference is that of its worst channel, not a sum: channels off by 2,
                // 0, 5 and 0 count as 5.
                const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                        std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
                sum += d;
                worst = std::max(worst, d);
                if (d > 48) ++off;
            }
        }
        const double pixels = double(whole.width()) * whole.height();
        RecordProperty(std::string(c.name) + " worst", worst);
        // The three limits catch different faults: the mean a slight shift everywhere, the share a
        // line drawn wrong, the worst a single stray pixel. For a 256 by 256 image they allow a
        // sum of up to 26214 and at most 65 pixels off by more than 48, none of them reaching 80.
        EXPECT_LT(double(sum) / pixels, 0.4) << "mean difference";
        EXPECT_LT(off / pixels, 0.001) << off << " pixels off by more than 48, worst " << worst;
        EXPECT_LT(worst, 80) << "worst";
        if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) {
            fast.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/fast " + c.name + ".png");
            whole.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/whole " + c.name + ".png");
        }
    }
}

TEST(VectorTileRenderer, AValueThatFailsWhileDrawnFallsBackToItsDefault) {
    // The feature drawn below has no "x", so the coalesce yields null and "rgb" has no number to
    // work with. That shows only once a feature is evaluated, not when the style is read.
    const auto theme = ui::vt::MapTheme::read(Json::parse(R"json({"layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
      {"id": "road", "type": "line", "source": "s", "source-layer": "transportation",
       "paint": {"line-color": ["rgb", ["coalesce", ["get", "x"]], 0, 0], "line-width": 6}}
    ]})json"));
    // Both layers must survive reading, which proves that the expression was accepted and that the
    // fallback happens during drawing.
    ASSERT_EQ(theme->layers().size(), 2u);
    auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(
        buildTile({{"transportation", {BuiltFeature{2, {{{0, 2048}, {4096, 2048}}}, {}}}}})));
    ui::vt::VectorTileRenderer::Target target;
    const QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"s", tile}}, target);
    // The road runs along 2048 / 16 = 128 and is 6 wide, so this pixel lies well inside it. Black
    // can't come from the white background.
    EXPECT_EQ(image.pixelColor(128, 128), QColor(0, 0, 0));  // the default line colour
}

using VectorBaseMap = MapServerFixture;

// At zoom 14 the 512 pixel view holds four whole tiles that meet at (256, 256). Offsets added to
// 256 are therefore pixels of the south-east tile, while 256 - 56 and 256 - 64 give (200, 192) in
// the north-west one, the same spot on its road.
TEST_F(VectorBaseMap, AMapShowsTheVectorStyleOnceItLoads) {
    ui::MapView view;
    view.setInitialCenter(pt(0.0, 0.0), 14);  // a tile corner lies at the centre
    view.setBaseLayer(new ui::BaseMapLayer);
    showAt(view, 512, 512);
    // Each tile is drawn by a worker of its own, so each is waited for.
    ASSERT_TRUE(testing_support::waitUntil([&] {
        const QImage shot = view.grab().toImage();
        return shot.pixelColor(256 + 40, 256 + 40) == QColor(0, 0, 255) &&
               shot.pixelColor(256 + 200, 256 + 192) == QColor(255, 0, 0) &&
               shot.pixelColor(256 - 56, 256 - 64) == QColor(255, 0, 0);
    }));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(256 + 200, 256 + 192), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(256 - 56, 256 - 64), QColor(255, 0, 0));  // the tile to the north-west
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG"))
        shot.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/vector_map.png");
    for (const auto& r : server.requests()) {
        if (r.path.startsWith("/tiles/")) {
            EXPECT_TRUE(r.path.startsWith("/tiles/14/")) << r.path.toStdString();
        }
    }
    // Loading the style and its tiles must not have reported an error on the way, even if the map
    // looks right in the end.
    EXPECT_TRUE(errors.reports().isEmpty());
}

TEST_F(VectorBaseMap, BeyondTheSourcesMaximumZoomItsDeepestTilesAreEnlarged) {
    ui::MapView view;
    view.setInitialCenter(pt(0.0, 0.0), 16);
    view.setBaseLayer(new ui::BaseMapLayer);
    showAt(view, 256, 256);
    // Two zooms deeper, a tile of zoom 14 is 1024 pixels wide and its corner is at the view's
    // centre. An offset of 100 is then unit 400, inside the water, which reaches 512 pixels from
    // the corner.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return view.grab().toImage().pixelColor(128 + 100, 128 + 100) == QColor(0, 0, 255); }));
    // The colour alone doesn't settle it, as a zoom 16 tile with the same content would be blue
    // there too. The requested paths show that no tile deeper than 14 was asked for.
    for (const auto& r : server.requests()) {
        if (r.path.startsWith("/tiles/")) {
            EXPECT_TRUE(r.path.startsWith("/tiles/14/")) << r.path.toStdString();
        }
    }
}
