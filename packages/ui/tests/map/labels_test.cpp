/*
 * Checks which labels a vector map places and how they look on the screen. Some tests paint a
 * whole layer fed by the fake server and count pixels of a label's colour; others hand tiles built
 * in memory to collectSymbols and placeLabels and examine the resulting frame without a server.
 * The last one compares two ways of stroking a halo pixel by pixel. Painting a layer is repeated
 * until its tiles and sprites have arrived, and a layer remembers what it showed before, so the
 * order of paints within a test matters.
 */
#include "ui/map/vector/label_drawing.h"
#include "ui/map/vector/label_placer.h"
#include "ui/map/vector/vector_tile_layer.h"

#include "map_test_support.h"

#include <QMap>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

using namespace map_test;

namespace {

// A style of one icon layer, a street layer and its names, over a sprite sheet served in plain
// and double resolution: the icon is magenta in the one and cyan in the other.
class Labels : public MapServerFixture {
public:
    // Both sheets describe an icon of the same size on the screen, 32 pixels at ratio 2 being 16
    // at ratio 1. Their colours alone tell which sheet was drawn.
    testing_support::FakeReply answer(const testing_support::RecordedRequest& r) override {
        using testing_support::FakeReply;
        auto image = [](QColor colour, int size) {
            FakeReply reply = FakeReply::text(200, png(colour, size));
            reply.contentType = "image/png";
            return reply;
        };
        if (r.path == "/sprite.json")
            return FakeReply::json(200, R"({"park": {"x": 0, "y": 0, "width": 16, "height": 16, "pixelRatio": 1}})");
        if (r.path == "/sprite.png") return image(QColor(255, 0, 255), 16);
        if (r.path == "/sprite@2x.json")
            return FakeReply::json(200, R"({"park": {"x": 0, "y": 0, "width": 32, "height": 32, "pixelRatio": 2}})");
        if (r.path == "/sprite@2x.png") return image(QColor(0, 255, 255), 32);
        // A path the test did not fill still gets status 200 with an empty body, so neighbouring
        // tiles count as empty and not as failed.
        if (r.path.startsWith("/tiles/")) {
            // The tiles of the test where it gives them, empty ones elsewhere.
            FakeReply reply = FakeReply::text(200, tiles.value(r.path));
            reply.contentType = "application/x-protobuf";
            return reply;
        }
        return MapServerFixture::answer(r);
    }

    // Builds the style directly, without requesting one, so only tiles and sprites come from the
    // server. Each symbol layer has a text colour of its own, blue for parks, black for streets
    // and red for points of interest, which lets the tests find a label by its pixels.
    std::shared_ptr<const ui::LoadedMapStyle> loaded() const {
        auto style = std::make_shared<ui::LoadedMapStyle>();
        style->theme = ui::vt::MapTheme::read(Json::parse(R"json({"layers": [
          {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
          {"id": "street", "type": "line", "source": "openmaptiles", "source-layer": "transportation",
           "paint": {"line-color": "#cccccc", "line-width": 4}},
          {"id": "park-name", "type": "symbol", "source": "openmaptiles", "source-layer": "park",
           "layout": {"text-field": "{name}", "text-size": 12}, "paint": {"text-color": "#0000ff"}},
          {"id": "street-name", "type": "symbol", "source": "openmaptiles", "source-layer": "transportation",
           "layout": {"symbol-placement": "line", "text-field": "{name}",
                      "text-size": ["interpolate", ["linear"], ["zoom"], 14, 10, 15, 20]},
           "paint": {"text-color": "#000000"}},
          {"id": "poi", "type": "symbol", "source": "openmaptiles", "source-layer": "poi",
           "layout": {"icon-image": "{class}", "text-field": "{name}", "text-anchor": "top", "text-offset": [0, 1],
                      "text-size": 12},
           "paint": {"text-color": "#ff0000"}}
        ]})json"));
        style->providers["openmaptiles"] =
            ui::VectorTileProvider{QString::fromStdString(base()) + "/tiles/{z}/{x}/{y}.pbf", 14, "test"};
        ui::MapSprites sprites;
        sprites.index = ui::vt::SpriteIndex::read(
            Json::parse(R"({"park": {"x": 0, "y": 0, "width": 16, "height": 16, "pixelRatio": 1}})"));
        sprites.atlasUrl = QUrl(QString::fromStdString(base()) + "/sprite.png");
        sprites.base = QString::fromStdString(base()) + "/sprite";
        style->sprites = sprites;
        return style;
    }

    // Paints the layer into an image of a pixel ratio until `done` holds for it.
    QImage paintUntil(ui::VectorTileLayer& layer, const ui::MapCamera& camera, qreal dpr,
                      const std::function<bool(const QImage&)>& done) {
        // Returns the last image painted, even if `done` never held before the wait ran out.
        // Callers must therefore check the result again themselves.
        QImage image;
        testing_support::waitUntil([&] {
            // The image is sized in device pixels, while the ratio set below keeps the painter in
            // logical ones: a 256 px viewport at ratio 2 becomes a 512 px image. Pixel checks must
            // scale their coordinates by the ratio.
            image = QImage(QSize(int(camera.viewport.width() * dpr), int(camera.viewport.height() * dpr)),
                           QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::gray);
            QPainter p(&image);
            layer.paint(p, camera, dpr);
            return done(image);
        });
        return image;
    }

    // Read when a request is answered, so a test fills it before the first paint asks for tiles.
    QMap<QString, QByteArray> tiles;  // by path
};

// Takes the centre in tiles of zoom `z` and divides by their number along one side to get a
// fraction of the world: 8192.5 of 16384 tiles lies just past one half. A fraction of .5 is the
// middle of a tile.
ui::MapCamera cameraOn(int z, double x, double y, QSizeF viewport) {
    ui::MapCamera camera;
    const double n = std::exp2(z);
    camera.center = QPointF(x / n, y / n);
    camera.zoom = z;
    camera.viewport = viewport;
    return camera;
}

}  // namespace

TEST_F(Labels, IconsComeFromTheSpriteSheetOfTheScreensPixelRatioWithTheirTextBeside) {
    // The point lies in the middle of a tile 4096 units wide. Shown at 256 px, that is pixel 128
    // in both directions, where the icon's centre is looked for.
    tiles["/tiles/14/8192/8192.pbf"] =
        buildTile({{"poi", {BuiltFeature{1, {{{2048, 2048}}}, {{"class", "park"}, {"name", "Green"}}}}}});
    for (qreal dpr : {1.0, 2.0}) {
        ui::VectorTileLayer layer(loaded());
        const ui::MapCamera camera = cameraOn(14, 8192.5, 8192.5, QSizeF(256, 256));  // the tile fills the view
        // The expected colour depends on the ratio, so an icon scaled up from the wrong sheet
        // would not pass.
        const QColor icon = dpr == 1 ? QColor(255, 0, 255) : QColor(0, 255, 255);
        const QImage shot = paintUntil(layer, camera, dpr, [&](const QImage& image) {
            return image.pixelColor(int(128 * dpr), int(128 * dpr)) == icon;
        });
        EXPECT_EQ(shot.pixelColor(int(128 * dpr), int(128 * dpr)), icon) << dpr;
        EXPECT_TRUE(layer.hasSpriteSheet(dpr)) << dpr;
        // The name stands below the icon: red letters under it.
        int red = 0;
        // The 16 px icon ends at 128 + 8 = 136, where the search for the text begins. The offset
        // of one em at size 12 moves the name down from the point.
        for (int y = int(136 * dpr); y < int(175 * dpr); ++y) {
            for (int x = int(100 * dpr); x < int(156 * dpr); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Only the red letters count: the magenta and cyan icons both have full blue,
                // which the limit of 90 shuts out.
                red += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
            }
        }
        EXPECT_GT(red, 5) << dpr;
        EXPECT_EQ(layer.placedLabels(), QStringList({"Green"})) << dpr;
    }
    // The layer is painted repeatedly while it loads, yet each sheet is requested just once.
    EXPECT_EQ(requestsTo("/sprite@2x.png"), 1);
    EXPECT_EQ(requestsTo("/sprite.png"), 1);
}

TEST_F(Labels, OnePassOverTheTilesInViewNeitherCutsNorRepeatsALabelAtTheirEdge) {
    // A short street across the edge between two tiles, which both carry whole in their buffers;
    // its middle lies just left of the edge.
    auto street = [](int x0, int x1) {
        return buildTile(
            {{"transportation", {BuiltFeature{2, {{{x0, 2048}, {x1, 2048}}}, {{"name", "Edge Street"}}}}}});
    };
    // The street runs from 2800 to 5200, so its middle is 4000, 96 units or 6 px left of the edge
    // at 4096.
    tiles["/tiles/14/8192/8192.pbf"] = street(2800, 5200);
    // The same street in the neighbour's own coordinates, -1296 to 1104. Both tiles would put the
    // label at the same place on the map.
    tiles["/tiles/14/8193/8192.pbf"] = street(2800 - 4096, 5200 - 4096);
    ui::VectorTileLayer layer(loaded());
    const ui::MapCamera camera = cameraOn(14, 8193, 8192.5, QSizeF(512, 256));  // the edge at x = 256
    const QImage shot = paintUntil(layer, camera, 1, [&](const QImage&) { return !layer.placedLabels().isEmpty(); });
    EXPECT_EQ(layer.placedLabels(), QStringList({"Edge Street"}));  // once, though both tiles carry it
    int left = 0, right = 0;
    // The street's line is at y = 128, so this band holds the letters. Its grey of 204 stays above
    // the limit of 60, and only black text is counted.
    for (int y = 110; y < 146; ++y) {
        for (int x = 200; x < 312; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() < 60 && c.green() < 60 && c.blue() < 60) (x < 256 ? left : right) += 1;
        }
    }
    EXPECT_GT(left, 10);  // letters on both sides of the edge: the label is whole
    EXPECT_GT(right, 10);
}

TEST_F(Labels, AnAreaAcrossTheTilesInViewIsNamedOnce) {
    // Each tile carries its piece of the park, cut at its buffer, and a name of its own, which
    // tells that a pass had both tiles.
    auto tile = [](int dx, const char* own) {
        // The park spans 1000 to 7000. The first tile holds 1000 to 4160, the second, moved by
        // 4096, holds -64 to 2904. The middles of the two pieces differ, so a label at each would
        // be a repetition at another place.
        const int left = std::max(1000 - dx, -64), right = std::min(7000 - dx, 4160);
        return buildTile({{"park",
                           {BuiltFeature{3,
                                         {{{left, 1500}, {right, 1500}, {right, 2600}, {left, 2600}, {left, 1500}}},
                                         {{"name", "Lake Park"}}}}},
                          {"poi", {BuiltFeature{1, {{{2048, 3500}}}, {{"name", own}}}}}});
    };
    tiles["/tiles/14/8192/8192.pbf"] = tile(0, "West Gate");
    tiles["/tiles/14/8193/8192.pbf"] = tile(4096, "East Gate");
    ui::VectorTileLayer layer(loaded());
    const ui::MapCamera camera = cameraOn(14, 8193, 8192.5, QSizeF(512, 256));
    // Waits until both tiles' own names are placed. With only one tile loaded, a single park name
    // would prove nothing.
    paintUntil(layer, camera, 1, [&](const QImage&) {
        const QStringList placed = layer.placedLabels();
        return placed.contains("West Gate") && placed.contains("East Gate");
    });
    EXPECT_EQ(layer.placedLabels().count("Lake Park"), 1) << layer.placedLabels().join(", ").toStdString();
}

TEST_F(Labels, LabelSizesFollowTheFractionalZoom) {
    auto style = loaded();
    const ui::vt::VectorTile decoded = ui::vt::VectorTile::decode(
        buildTile({{"transportation", {BuiltFeature{2, {{{0, 2048}, {4096, 2048}}}, {{"name", "Long Street"}}}}}}));
    // Symbols are collected once and placed at three zooms, so a change in height can only come
    // from placing, not from another tile.
    auto symbols =
        ui::vt::collectSymbols(*style->theme, {{"openmaptiles", std::make_shared<const ui::vt::VectorTile>(decoded)}},
                               ui::vt::TileTarget{14, 8192, 8192});
    // Without a label the height is 0, which makes the comparisons below fail instead of reading
    // from an empty list.
    auto heightAt = [&](double zoom) {
        const auto frame = ui::vt::placeLabels(*style->theme, {symbols}, zoom, 1);
        return frame.labels.empty() ? 0.0 : frame.labels.front().image.deviceIndependentSize().height();
    };
    // text-size 10 at zoom 14, 20 at zoom 15: at 14.5 the letters are about 15 px.
    const double at14 = heightAt(14), atHalf = heightAt(14.5), at15 = heightAt(14.99);
    // The text grows from 10 to 15 and then to almost 20 px, by factors of about 1.5 and 1.33. The
    // limits are lower because the image's height need not grow exactly as the letters do.
    EXPECT_GT(atHalf, at14 * 1.2);
    EXPECT_GT(at15, atHalf * 1.15);
}

TEST_F(Labels, ALabelTheViewsEdgeWouldCutIsNotDrawnUntilItIsWholeAndThenLeavesTheViewWhole) {
    // A name near the right edge of its tile, which stands near the view's right edge: both
    // neighbours of that edge can show it, the view cannot show all of it.
    tiles["/tiles/14/8192/8192.pbf"] =
        buildTile({{"poi", {BuiltFeature{1, {{{4000, 2048}}}, {{"name", "Printer's Row"}}}}}});
    ui::VectorTileLayer layer(loaded());
    // Counts red letter pixels between two columns, in a band of rows around the label's point at
    // y = 128.
    auto redIn = [](const QImage& image, int x0, int x1) {
        int red = 0;
        for (int y = 100; y < 160; ++y) {
            for (int x = x0; x < x1; ++x) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
            }
        }
        return red;
    };
    // Pans so that the view's right edge stands `past` px right of the tile's.
    auto camera = [](double past) { return cameraOn(14, 8192 + (256 + past - 132.0) / 256, 8192.5, QSizeF(264, 256)); };
    // With 8 px past the tile's edge, the 264 px view starts exactly at the tile's left side. The
    // point at 4000 / 16 = 250 is then 14 px from the view's right edge, too near for the name to
    // fit.
    paintUntil(layer, camera(8), 1, [&](const QImage&) { return !layer.placedLabels().isEmpty(); });
    const QImage cut = paintUntil(layer, camera(8), 1, [](const QImage&) { return true; });
    // The label has its place and is listed, although the next check finds none of it drawn.
    EXPECT_EQ(layer.placedLabels(), QStringList({"Printer's Row"}));
    EXPECT_EQ(redIn(cut, 0, 264), 0);  // not drawn cut at the view's edge

    // Panned until the view holds it whole, it is drawn, across the tiles' edge.
    const QImage whole = paintUntil(layer, camera(80), 1, [](const QImage&) { return true; });
    // At 80 the view has moved 72 px to the right, so the tiles' edge is at 256 - 72 = 184 and the
    // point at 178. Letters on both sides of 184 show that the name crosses the edge uncut.
    EXPECT_GT(redIn(whole, 0, 256 - 72), 10);
    EXPECT_GT(redIn(whole, 256 - 72, 264), 10);
    // Panned back, it stays as it leaves the view.
    const QImage leaving = paintUntil(layer, camera(8), 1, [](const QImage&) { return true; });
    // The same camera as for `cut`, with the opposite result: the layer remembers that the label
    // was showing. The three paints must therefore use one layer and keep their order.
    EXPECT_GT(redIn(leaving, 200, 264), 10);
}

namespace {

// A rectangle (an area) or a level line, in units of the z14 tiles right and below tile
// 8192/8192 (4096 to a tile), cut into each tile with the usual 64-unit buffer.
struct Shape {
    std::string layer;
    int type;  // 2 line, 3 area
    // A line is level, so its y0 and y1 are equal. For an area they are the top and the bottom.
    int x0, y0, x1, y1;
    std::vector<std::pair<std::string, std::string>> tags;
    // Left out unless a case needs it; features of one name that touch are told apart by it in the
    // cases below.
    std::optional<std::uint64_t> id{};
};

// Cuts the shape to a tile and its buffer and shifts it to the tile's own origin. From 1000 to
// 7000, tile 0 gets 1000 to 4160 and tile 1 gets -64 to 2904.
std::optional<BuiltFeature> pieceIn(const Shape& s, int tx, int ty) {
    const int left = std::max(s.x0, tx * 4096 - 64) - tx * 4096, right = std::min(s.x1, tx * 4096 + 4160) - tx * 4096;
    const int top = std::max(s.y0, ty * 4096 - 64) - ty * 4096, bottom = std::min(s.y1, ty * 4096 + 4160) - ty * 4096;
    // Nothing of the shape reaches this tile. A level line has its top equal to its bottom and
    // must pass, while an area of no height is dropped.
    if (left >= right || top > bottom || (s.type == 3 && top == bottom)) return std::nullopt;
    BuiltFeature f{s.type, {}, s.tags, s.id};
    // The ring returns to its first corner to close the area.
    if (s.type == 3) f.parts = {{{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}}};
    else f.parts = {{{left, top}, {right, top}}};
    return f;
}

}  // namespace

// Each case cuts its shapes into several tiles, places all the tiles in one go and counts the
// labels of one text. The counts must hold in both directions: pieces of one feature give one
// label, but separate features that share a name keep theirs.
TEST(LabelsAcrossTiles, ALabelThatEachTilesPieceOfAFeatureCarriesIsPlacedOnceWhileDistinctAndSpacedOnesStay) {
    // Parks and shields are placed at points, street names along their line with a spacing. Only
    // the latter are meant to repeat along one feature at a set distance.
    const auto theme = ui::vt::MapTheme::read(Json::parse(R"json({"layers": [
      {"id": "park-name", "type": "symbol", "source": "openmaptiles", "source-layer": "park",
       "layout": {"text-field": "{name}", "text-size": 12}},
      {"id": "shield", "type": "symbol", "source": "openmaptiles", "source-layer": "transportation_name",
       "layout": {"text-field": "{ref}", "text-size": 12}},
      {"id": "street-name", "type": "symbol", "source": "openmaptiles", "source-layer": "transportation",
       "layout": {"symbol-placement": "line", "symbol-spacing": 250, "text-field": "{name}", "text-size": 12}}
    ]})json"));
    using Tiles = std::vector<std::pair<int, int>>;
    const Tiles two{{0, 0}, {1, 0}}, four{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, row{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    auto park = [](int x0, int y0, int x1, int y1, std::optional<std::uint64_t> id = std::nullopt) {
        return Shape{"park", 3, x0, y0, x1, y1, {{"name", "Lake Park"}}, id};
    };
    auto road = [](int x0, int x1) { return Shape{"transportation_name", 2, x0, 2048, x1, 2048, {{"ref", "A1"}}}; };
    const struct {
        const char* what;
        Tiles tiles;
        std::vector<Shape> shapes;
        QString text;
        // A range where spacing decides. The long street covers four tiles, 16384 units or 1024
        // px, and a spacing of 250 px gives about four names, so 3 to 5 are accepted. Equal bounds
        // demand an exact count.
        int least, most;
    } cases[] = {
        {"an area across two tiles", two, {park(1000, 1000, 7000, 3000)}, "Lake Park", 1, 1},
        {"an area across four tiles", four, {park(1000, 1000, 7000, 7000)}, "Lake Park", 1, 1},
        {"an area with an id across four tiles", four, {park(1000, 1000, 7000, 7000, 7)}, "Lake Park", 1, 1},
        {"a long area across a row of tiles", row, {park(500, 1000, 16000, 3000)}, "Lake Park", 1, 1},
        {"a road's shield across two tiles", two, {road(1000, 7000)}, "A1", 1, 1},
        {"a road's shields across a row of tiles, apart", row, {road(100, 16000)}, "A1", 1, 2},
        {"two areas of one name far apart",
         two,
         {park(200, 1000, 800, 1600), park(7300, 1000, 7900, 1600)},
         "Lake Park",
         2,
         2},
        {"two areas of one name that meet, each its own feature",
         two,
         {park(1000, 1000, 4096, 3000, 1), park(4096, 1000, 7000, 3000, 2)},
         "Lake Park",
         2,
         2},
        {"two roads of one ref far apart", two, {road(300, 900), road(7200, 7800)}, "A1", 2, 2},
        {"two roads of one ref meeting in one tile", {{0, 0}}, {road(300, 2000), road(2000, 3800)}, "A1", 2, 2},
        {"a long street's name repeated at its spacing",
         row,
         {Shape{"transportation", 2, 0, 2048, 16384, 2048, {{"name", "Long Road"}}}},
         "Long Road",
         3,
         5},
    };
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<const ui::vt::TileSymbols>> symbols;
        for (const auto& [tx, ty] : c.tiles) {
            std::map<std::string, std::vector<BuiltFeature>> layers;
            for (const Shape& s : c.shapes) {
                // A shape that misses the tile adds nothing, and a layer without pieces does not
                // appear in the tile at all.
                if (auto piece = pieceIn(s, tx, ty)) layers[s.layer].push_back(*piece);
            }
            // Encoded and decoded again, so the symbols are collected from a tile as it would
            // arrive from a server.
            auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(buildTile(layers)));
            symbols.push_back(
                ui::vt::collectSymbols(*theme, {{"openmaptiles", tile}}, ui::vt::TileTarget{14, 8192 + tx, 8192 + ty}));
        }
        // All tiles go into a single call, since copies of a label can only be recognised where
        // the symbols of the neighbouring tiles are seen together.
        const auto frame = ui::vt::placeLabels(*theme, symbols, 14, 1);
        const auto count =
            std::count_if(frame.labels.begin(), frame.labels.end(), [&](const auto& l) { return l.text == c.text; });
        EXPECT_GE(count, c.least) << c.what;
        EXPECT_LE(count, c.most) << c.what;
    }
}

// A label's halo is stroked a few letters at a time; it must look as the halo stroked around all
// of them at once, letters along a line and a wrapped block alike, at one and two device pixels.
TEST(LabelHalo, StrokedInPiecesItLooksAsStrokedWhole) {
    // A dark text with a white halo, so that an error in either the fill or the stroke changes the
    // pixels clearly.
    ui::vt::LabelLook look;
    look.font = QFont(QStringLiteral("DejaVu Sans"));
    look.font.setPixelSize(14);
    look.size = 14;
    look.lineHeight = QFontMetricsF(look.font).height();
    look.fill = QColor(0x33, 0x33, 0x33);
    look.halo = QColor(255, 255, 255);
    look.haloWidth = 1.5;
    const QString text = QStringLiteral("North Lake Shore Drive and Lower Wacker Place Expressway");
    // Wrapped at 140 px, which breaks this long text into several lines for the block variant.
    const ui::vt::TextBlock block = ui::vt::textBlock(text, look, 140);
    std::vector<ui::vt::PlacedGlyph> glyphs;
    double x = 10;
    // Sets the letters along a wave, each centred half its advance further on. The wave's steepest
    // slope is 20 / 60, about 18 degrees, which the angle of 15 times the cosine roughly follows.
    for (const ui::vt::Glyph& g : ui::vt::glyphsOf(text, look)) {
        glyphs.push_back({g, QPointF(x + g.advance / 2, 120 + 20 * std::sin(x / 60)), 15 * std::cos(x / 60)});
        x += g.advance;
    }
    // The plain way: every outline in one path, its halo in one stroke.
    const auto whole = [&](QPainter& p, bool curved) {
        const QFontMetricsF metrics(look.font);
        QPainterPath all;
        if (curved) {
            for (const auto& g : glyphs) {
                QPainterPath one;
                // Puts the middle of the letter at the origin: half the advance to the left, and
                // the baseline below the centre by half the difference of ascent and descent. With
                // 13 and 3 that would be 5 px.
                one.addText(QPointF(-g.glyph.advance / 2, (metrics.ascent() - metrics.descent()) / 2), look.font,
                            g.glyph.text);
                QTransform t;
                // Qt applies the later call to the points first, so the letter turns around its
                // own centre and then moves to its place. The other order would swing it around
                // the image's corner.
                t.translate(g.centre.x(), g.centre.y());
                t.rotate(g.angle);
                all.addPath(t.map(one));
            }
        } else {
            for (int i = 0; i < block.lines.size(); ++i) {
                // Centres each line in the block. The 4 px on both axes match the position given
                // to drawTextBlock below; change them together.
                all.addText(QPointF(4 + (block.size.width() - block.widths[size_t(i)]) / 2,
                                    4 + i * look.lineHeight + metrics.ascent()),
                            look.font, block.lines[i]);
            }
        }
        // The pen is centred on the outline, so twice the halo's width leaves 1.5 px outside the
        // letters. The fill comes afterwards and covers the inner half.
        p.strokePath(all, QPen(look.halo, look.haloWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(all, look.fill);
    };
    for (const double ratio : {1.0, 2.0}) {
        for (const bool curved : {false, true}) {
            SCOPED_TRACE(testing::Message() << ratio << (curved ? " along a line" : " in a block"));
            // After the loop x is the end of the last letter, so the width fits the whole curve
            // with some margin. Both images start out identical.
            QImage pieced = ui::vt::blankImage(QSizeF(x + 20, 200), ratio), plain = pieced.copy();
            {
                // The inner scope ends the painter before the pixels are read.
                QPainter p(&pieced);
                p.setRenderHint(QPainter::Antialiasing);
                if (curved) {
                    ui::vt::drawGlyphs(p, glyphs, look);
                } else {
                    ui::vt::drawTextBlock(p, block, QPointF(4, 4), look);
                }
            }
            {
                QPainter p(&plain);
                p.setRenderHint(QPainter::Antialiasing);
                whole(p, curved);
            }
            int off = 0, inked = 0, worst = 0;
            for (int py = 0; py < plain.height(); ++py) {
                for (int px = 0; px < plain.width(); ++px) {
                    const QRgb a = pieced.pixel(px, py), b = plain.pixel(px, py);
                    if (qAlpha(b) > 0) ++inked;
                    // The difference of a pixel is that of its worst channel, alpha included, so
                    // an error in one channel is not averaged away.
                    const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                            std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    worst = std::max(worst, d);
                    if (d > 40) ++off;
                }
            }
            // Two empty images would agree perfectly, so there must be enough ink for the
            // comparison to mean something.
            EXPECT_GT(inked, 1000);  // the text is there
            // Only antialiasing where two pieces' halos overlap.
            EXPECT_LE(worst, 64);
            // Fewer than one inked pixel in 200 may differ by more than 40: with 4000 inked
            // pixels, at most 19.
            EXPECT_LT(off, inked / 200) << off << " of " << inked << " inked pixels differ";
        }
    }
}
