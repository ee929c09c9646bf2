#include "ui/map/base_map_layer.h"
#include "ui/map/map_view.h"
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/vector_tile_renderer.h"

#include "map_test_support.h"
#include "testing/corpus.h"

#include <QFile>

using namespace map_test;

namespace {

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
    EXPECT_EQ(theme->skipped(), QStringList({"hillshade"}));
    BuiltFeature town{1, {{{1000, 3300}}}, {{"name:latin", "Springfield"}}};
    auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(
        buildTile({{"water", {BuiltFeature{3, {{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}, {0, 0}}}, {}}}},
                   {"transportation", {BuiltFeature{2, {{{0, 3072}, {4096, 3072}}}, {{"class", "primary"}}},
                                       BuiltFeature{2, {{{0, 3800}, {4096, 3800}}}, {{"class", "path"}}}}},
                   {"place", {town}}})));
    ui::vt::VectorTileRenderer::Target target;
    target.zoom = 14;
    const QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"openmaptiles", tile}}, target);
    ASSERT_EQ(image.size(), QSize(256, 256));
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) image.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/small.png");
    EXPECT_EQ(image.pixelColor(40, 40), QColor(0, 0, 255));        // water, top-left quarter
    EXPECT_EQ(image.pixelColor(200, 40), QColor(0xf8, 0xf4, 0xf0));  // background
    EXPECT_EQ(image.pixelColor(200, 192), QColor(255, 0, 0));      // the primary road
    EXPECT_EQ(image.pixelColor(200, 237), QColor(0xf8, 0xf4, 0xf0));  // the path is filtered out
    EXPECT_GT(countColour(image, QColor(0x33, 0x33, 0x33), 40), 20);  // the label's letters

    // The lower-right quarter of the same tile, drawn one zoom deeper.
    target.zoom = 15;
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
    EXPECT_GT(countColour(image, QColor(255, 255, 255), 0), 2000);  // many road pixels
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) image.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/chicago.png");
}

TEST(VectorTileRenderer, AValueThatFailsWhileDrawnFallsBackToItsDefault) {
    const auto theme = ui::vt::MapTheme::read(Json::parse(R"json({"layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
      {"id": "road", "type": "line", "source": "s", "source-layer": "transportation",
       "paint": {"line-color": ["rgb", ["coalesce", ["get", "x"]], 0, 0], "line-width": 6}}
    ]})json"));
    ASSERT_EQ(theme->layers().size(), 2u);
    auto tile = std::make_shared<const ui::vt::VectorTile>(
        ui::vt::VectorTile::decode(buildTile({{"transportation", {BuiltFeature{2, {{{0, 2048}, {4096, 2048}}}, {}}}}})));
    ui::vt::VectorTileRenderer::Target target;
    const QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"s", tile}}, target);
    EXPECT_EQ(image.pixelColor(128, 128), QColor(0, 0, 0));  // the default line colour
}

using VectorBaseMap = MapServerFixture;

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
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) shot.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/vector_map.png");
    for (const auto& r : server.requests()) {
        if (r.path.startsWith("/tiles/")) {
            EXPECT_TRUE(r.path.startsWith("/tiles/14/")) << r.path.toStdString();
        }
    }
    EXPECT_TRUE(errors.reports().isEmpty());
}

TEST_F(VectorBaseMap, BeyondTheSourcesMaximumZoomItsDeepestTilesAreEnlarged) {
    ui::MapView view;
    view.setInitialCenter(pt(0.0, 0.0), 16);
    view.setBaseLayer(new ui::BaseMapLayer);
    showAt(view, 256, 256);
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return view.grab().toImage().pixelColor(128 + 100, 128 + 100) == QColor(0, 0, 255);
    }));
    for (const auto& r : server.requests()) {
        if (r.path.startsWith("/tiles/")) {
            EXPECT_TRUE(r.path.startsWith("/tiles/14/")) << r.path.toStdString();
        }
    }
}
