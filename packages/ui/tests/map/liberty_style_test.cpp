/*
 * Reads the corpus liberty style from the loopback server and checks both what the theme holds and
 * what the base map paints from it. The drawing test decodes the same tile file the server sends,
 * picks points out of its geometry and looks for the expected colours at those points in a grab of
 * the view. Tests on the fixture share its server, its error sink and its optional replacement
 * style, which has to be set before anything requests the style. The last test needs no server: it
 * hands small JSON documents straight to the theme reader to see what falls back, what is skipped
 * and what throws.
 */
#include "ui/map/base_map_layer.h"
#include "ui/map/map_view.h"
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/vector_tile.h"

#include "liberty_fixture.h"

#include <QPolygonF>
#include <QSet>

using namespace map_test;

namespace {

using LibertyStyle = LibertyServerFixture;

// Compares channel by channel with the tolerance included, and ignores alpha. With a tolerance of
// 6, a red of 158 matches 152 to 164.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether some pixel within `radius` of `at` has the colour.
bool colourAround(const QImage& image, QPointF at, QColor colour, int radius = 2, int tolerance = 6) {
    // The default radius of 2 searches a 5 by 5 square, which absorbs rounding to whole pixels.
    // Positions outside the image are skipped, so a point at the edge needs no special care.
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at.toPoint() + QPoint(dx, dy);
            if (image.rect().contains(p) && near(image.pixelColor(p), colour, tolerance)) return true;
        }
    }
    return false;
}

// Points inside the polygons of a layer whose class is `kind`, in tile units.
std::vector<QPointF> insidePolygons(const ui::vt::VectorTile& tile, const char* layer, const char* kind) {
    std::vector<QPointF> out;
    // A missing layer gives an empty result rather than a crash; the caller asserts that points
    // were found.
    const ui::vt::TileLayer* data = tile.layer(layer);
    if (!data) return out;
    for (const auto& feature : data->features) {
        if (feature.type != ui::vt::GeomType::polygon) continue;
        const ui::vt::TileFeatureView view(*data, feature);
        const auto cls = view.property("class");
        if (!cls || cls->kind() != ui::vt::StyleValue::Kind::string || cls->string() != kind) continue;
        // Only the first ring is used, which is why a feature that decodes to no parts has to be
        // left out before front() is called.
        const auto parts = data->decodeGeometry(feature);
        if (parts.empty()) continue;
        const QPolygonF ring(QList<QPointF>(parts.front().begin(), parts.front().end()));
        const QRectF box = ring.boundingRect();
        // 200 units are 12.5 pixels when a 4096 unit tile is drawn 256 pixels wide.
        if (box.width() < 200 || box.height() < 200) continue;  // big enough to find a pixel inside
        // Samples a 19 by 19 grid strictly inside the box. For a box 2000 units wide the columns
        // lie 100 to 1900 units from its left edge, so none falls on the box's border.
        for (int i = 1; i < 20; ++i) {
            for (int j = 1; j < 20; ++j) {
                const QPointF p(box.left() + box.width() * i / 20, box.top() + box.height() * j / 20);
                // The ring test is needed because the box of an irregular shape also covers ground
                // outside it. Tile geometry may run past the tile's own square, so points beyond 0
                // to 4096 are dropped too: they would not be in the picture.
                if (ring.containsPoint(p, Qt::OddEvenFill) && p.x() > 0 && p.y() > 0 && p.x() < 4096 && p.y() < 4096) {
                    out.push_back(p);
                }
            }
        }
    }
    return out;
}

// The middle of the longest segment of a line whose class is `kind`, in tile units.
std::optional<QPointF> onLine(const ui::vt::VectorTile& tile, const char* kind) {
    // The tile must have a transportation layer, as the pointer is used without a check. A tile
    // with no matching segment gives an empty optional.
    const ui::vt::TileLayer* data = tile.layer("transportation");
    std::optional<QPointF> best;
    double longest = 0;
    for (const auto& feature : data->features) {
        const ui::vt::TileFeatureView view(*data, feature);
        const auto cls = view.property("class");
        // Features with a brunnel property, the schema's mark for bridges, tunnels and fords, are
        // left out because a style can draw those differently from the plain road.
        if (!cls || cls->kind() != ui::vt::StyleValue::Kind::string || cls->string() != kind ||
            view.property("brunnel"))
            continue;
        for (const auto& part : data->decodeGeometry(feature)) {
            for (size_t i = 1; i < part.size(); ++i) {
                const QPointF mid = (part[i] + part[i - 1]) / 2;
                const double len = std::hypot(part[i].x() - part[i - 1].x(), part[i].y() - part[i - 1].y());
                // Each segment is judged on its own, not the line as a whole. From (1000, 1000) to
                // (1600, 1800) the length is 1000 and the middle (1300, 1400). Middles within 200
                // units of the tile's edge are refused, and on equal lengths the first one found
                // stays.
                if (len > longest && mid.x() > 200 && mid.y() > 200 && mid.x() < 3896 && mid.y() < 3896)
                    longest = len, best = mid;
            }
        }
    }
    return best;
}

}  // namespace

TEST_F(LibertyStyle, TheCorpusStyleLoadsWithItsSpritesAndEveryLayerIsRead) {
    auto style = testing_support::runTask(ui::EnglishMapStyle::load());
    ASSERT_TRUE(style);
    const auto& theme = *style->theme;
    // Every layer but the raster one of another source, which the English rewrite drops.
    EXPECT_EQ(theme.layers().size(), 110u);
    EXPECT_TRUE(theme.skipped().isEmpty()) << theme.skipped().join(", ").toStdString();
    EXPECT_TRUE(theme.fallbacks().isEmpty()) << theme.fallbacks().join(", ").toStdString();
    ASSERT_TRUE(style->sprites);
    EXPECT_EQ(style->sprites->index.entries.size(), 264);
    // This template comes from the server's /planet reply, so it also shows that the style's
    // source address was followed to the loopback server.
    EXPECT_EQ(style->providers.at("openmaptiles").urlTemplate.toStdString(), base() + "/planet/{z}/{x}/{y}.pbf");
    EXPECT_TRUE(errors.reports().isEmpty());
}

TEST_F(LibertyStyle, LayoutValuesWrittenAsExpressionsAreEvaluatedPerZoom) {
    auto style = testing_support::runTask(ui::EnglishMapStyle::load());
    // Points into the theme that `style` keeps alive. It stays null if no layer has the id, and
    // the assertion below stops the test before it is dereferenced.
    const ui::vt::ThemeLayer* shield = nullptr;
    for (const auto& layer : style->theme->layers()) {
        if (layer.id == "highway-shield-non-us") shield = &layer;
    }
    ASSERT_TRUE(shield);
    // A step keeps its first value until the zoom reaches the stop: 10.5 still gives "point", and
    // exactly 11 already gives "line".
    EXPECT_FALSE(ui::vt::placedAlongLine(*shield, {10.5, nullptr}));  // ["step", ["zoom"], "point", 11, "line"]
    EXPECT_TRUE(ui::vt::placedAlongLine(*shield, {11, nullptr}));
}

TEST_F(LibertyStyle, TheChicagoTileDrawsRoadsWaterParksAndStreetNames) {
    // The server answers /planet/13/2101/3044.pbf with these same bytes, so positions found here
    // are the positions that get drawn.
    const ui::vt::VectorTile tile =
        ui::vt::VectorTile::decode(corpus(QStringLiteral("omt-tiles/omt-13-2101-3044.mvt")));
    ui::MapView view;
    view.setInitialCenter(tileCentre(13, 2101, 3044), 13);  // the tile fills the view
    auto* base = new ui::BaseMapLayer;
    view.setBaseLayer(base);
    showAt(view, 256, 256);
    const auto water = insidePolygons(tile, "water", "lake");
    const auto parks = insidePolygons(tile, "park", "park");
    const auto primary = onLine(tile, "primary");
    ASSERT_TRUE(!water.empty() && !parks.empty() && primary);
    // Valid only because the view is 256 pixels square and centred on the tile at its own zoom,
    // which puts tile unit (0, 0) at the top-left pixel. Unit (2048, 1024) lands on pixel (128,
    // 64). Changing the view's size, centre or zoom breaks this mapping.
    auto toScreen = [](QPointF tileUnits) { return tileUnits / 16.0; };  // 4096 units over 256 px
    // The tile arrives over HTTP, so the view is painted again on each try until a lake shows the
    // water colour.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return colourAround(view.grab().toImage(), toScreen(water.front()), QColor(158, 189, 255)); }));
    // Street names are placed over the tiles once the tiles are drawn.
    QSet<QString> streets;
    const ui::vt::TileLayer* names = tile.layer("transportation_name");
    for (const auto& feature : names->features) {
        if (auto name = ui::vt::TileFeatureView(*names, feature).property("name"))
            streets.insert(QString::fromStdString(name->string()));
    }
    // Counts placed labels, not different streets: a name placed twice counts twice. Labels that
    // are no street name in this tile count nothing.
    auto streetsPlaced = [&] {
        int n = 0;
        for (const QString& text : base->vectorLayer()->placedLabels()) n += streets.contains(text) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(testing_support::waitUntil([&] {
        // The picture is thrown away; the grab is there to make the view paint before the labels
        // are counted.
        view.grab();
        return streetsPlaced() >= 5;
    })) << base->vectorLayer()->placedLabels().join(", ").toStdString();
    // Taken after both waits, so the checks below look at one picture that has the tile as well as
    // its labels.
    const QImage shot = view.grab().toImage();
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG"))
        shot.save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/liberty_chicago.png");
    // The parks: their light green at 70 % over the page, whatever landcover lies under them, where
    // no road or label crosses them.
    int green = 0;
    for (QPointF p : parks) {
        const QColor c = shot.pixelColor(toScreen(p).toPoint());
        // A pixel such as (216, 232, 200) counts, as 232 exceeds both 210 and 216; white or grey
        // does not.
        green += c.green() > c.blue() + 10 && c.green() > c.red() ? 1 : 0;
    }
    // The share is of sample points, not of parks, so large parks weigh more. With 300 points at
    // least 101 must be green.
    EXPECT_GT(green, int(parks.size()) / 3) << green << " of " << parks.size();
    EXPECT_TRUE(colourAround(shot, toScreen(*primary), QColor(0xff, 0xee, 0xaa), 2, 10));  // #fea
    // Street names are drawn: dark grey letters somewhere on the tile.
    int letters = 0;
    // With the tolerance of 12 a pixel counts when each channel lies between 90 and 114.
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            letters += near(shot.pixelColor(x, y), QColor(0x66, 0x66, 0x66), 12) ? 1 : 0;
    }
    EXPECT_GT(letters, 40);
    EXPECT_TRUE(base->isVector());
    EXPECT_TRUE(errors.reports().isEmpty());
}

TEST_F(LibertyStyle, AStyleWithoutTheOpenMapTilesSourceFallsBackToRaster) {
    Json style = Json::parse(libertyStyle().toStdString());
    style["sources"].erase("openmaptiles");
    // Set before the layer exists, so its first style request already gets the changed document.
    styleBytes = QByteArray::fromStdString(style.dump());
    ui::BaseMapLayer layer;
    ASSERT_TRUE(testing_support::waitUntil([&] { return layer.isRaster(); }));
    // An assertion rather than an expectation, because the next line reads the first report.
    ASSERT_EQ(errors.reports().size(), 1);
    EXPECT_TRUE(errors.reports()[0].startsWith("map: ")) << errors.reports()[0].toStdString();
}

TEST(MapThemeRead, ValuesItCannotUseFallBackToTheirDefaultsAndBrokenLayersFailTheRead) {
    const auto theme = ui::vt::MapTheme::read(Json::parse(R"json({"layers": [
      {"id": "a", "type": "line", "source": "s", "source-layer": "x",
       "layout": {"line-cap": ["step", ["zoom"], "butt", 12, "round"], "line-join": 5},
       "paint": {"line-width": ["rgb", ["coalesce", ["get", "x"]], 0, 0], "line-color": "#123456"}},
      {"id": "b", "type": "symbol", "layout": {"symbol-placement": {"stops": [[4, "point"], [9, "line"]]},
       "text-field": "{name}", "visibility": ["literal", "none"]}},
      {"id": "c", "type": "fill", "filter": ["==", ["zoom"], "x"], "paint": {"fill-color": "red"}},
      {"id": "d", "type": "fill", "paint": {"fill-opacity": {"type": 5, "stops": [[1, 2]]},
       "fill-color": {"base": "x", "stops": [[1, "red"], [2, "blue"]]}}}
    ]})json"));
    // Layer c is dropped for its filter, which leaves a, b and d at indices 0, 1 and 2.
    ASSERT_EQ(theme->layers().size(), 3u);
    const auto& line = theme->layers()[0];
    // The step changes at 12, so zoom 11 still has "butt" and 12 has "round".
    EXPECT_EQ(ui::vt::lineCap(line, {11, nullptr}), Qt::FlatCap);
    EXPECT_EQ(ui::vt::lineCap(line, {12, nullptr}), Qt::RoundCap);
    EXPECT_EQ(ui::vt::lineJoin(line, {12, nullptr}), Qt::MiterJoin);  // 5 is no join: the default
    EXPECT_FALSE(line.width);                                         // a colour is no width
    EXPECT_TRUE(line.color);
    // Fallbacks are recorded as layer id, slash, property name; the layer itself is kept.
    EXPECT_TRUE(theme->fallbacks().contains("a/line-width"));
    EXPECT_TRUE(theme->fallbacks().contains("d/fill-opacity"));  // function objects of the wrong shape
    EXPECT_TRUE(theme->fallbacks().contains("d/fill-color"));
    // Zoom 10 is past the stop at 9, so the old style of function object gives "line".
    EXPECT_TRUE(ui::vt::placedAlongLine(theme->layers()[1], {10, nullptr}));
    EXPECT_EQ(theme->skipped(), QStringList({"c"}));  // an unreadable filter

    // In turn: an id that is a number, a layer without a type, a layer that is no object, a layer
    // list that is an object, and a document that is no object. Unlike a bad value or filter, each
    // of these fails the whole read.
    for (const char* broken : {R"({"layers": [{"id": 3, "type": "fill"}]})", R"({"layers": [{"id": "x"}]})",
                               R"({"layers": [7]})", R"({"layers": {"id": "x"}})", R"([])"}) {
        EXPECT_THROW(ui::vt::MapTheme::read(Json::parse(broken)), foundation::FormatException) << broken;
    }
    // Text that is empty, has an invalid byte, is cut off or opens 200 arrays without closing them
    // has to end in the same exception as a malformed style, not in one of the JSON parser's own.
    const std::string deep(200, '[');
    for (const std::string& text : {std::string(), std::string("\xff{"), std::string("{\"layers\": ["), deep}) {
        EXPECT_THROW(ui::vt::MapTheme::readText(text), foundation::FormatException) << text;
    }
}
