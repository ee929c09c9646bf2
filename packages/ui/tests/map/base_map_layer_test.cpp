/*
 * Exercises the base map from the rewriting of a style to the pixels and notices a user sees. The
 * rewriting is checked on plain JSON; the other tests let layers and route maps load from a local
 * fake server, whose answers a test bends through fixture fields such as styleStatus or tileJson
 * before it starts a load. Loads finish in the event loop, so results are awaited with waitUntil
 * or runTask. The cached style, the map settings and the count of offline failures outlive a
 * single map, which is why tests reset the style between loads and compare counts with an earlier
 * value.
 */
#include "ui/map/base_map_layer.h"
#include "ui/map/route_map.h"

#include "foundation/net/send.h"
#include "map_test_support.h"

#include "ui/l10n/ui_localizations.h"
#include "ui/tokens/app_colors.h"

#include <QTest>

#include <atomic>

using namespace map_test;
using ui::BaseMapLayer;
using ui::EnglishMapStyle;

namespace {

Json layer(const char* text) { return Json::parse(text); }

// Keys are inserted in the order a test later expects back, with the optional metadata between
// "name" and "sources". Of the two sources only "openmaptiles" should survive the rewriting; "ne2"
// is there to be dropped.
Json styleWith(Json layers, std::optional<Json> metadata = std::nullopt) {
    Json style = Json::object();
    style["version"] = 8;
    style["name"] = "Liberty";
    if (metadata) style["metadata"] = *metadata;
    style["sources"] = Json::parse(R"({"openmaptiles": {"type": "vector", "url": "u"}, "ne2": {"type": "raster"}})");
    style["sprite"] = "s";
    style["layers"] = std::move(layers);
    return style;
}

// What a rewritten label reads: the English name, or the Latin one where a feature has no English
// name.
const Json englishField = Json::parse(R"(["coalesce", ["get", "name:en"], ["get", "name:latin"]])");

}  // namespace

// Six layers go in and five come out, since "shade" draws from "ne2". The symbol layers cover the
// choices made for a text field: a "{name:latin}" template and an expression that reads "name:de"
// are replaced, while "{ref}" and null are left as they are.
TEST(EnglishMapStyle, RewritesNameLabelsAndDropsOtherSources) {
    const Json in = styleWith(Json::array({
        layer(R"({"id": "background", "type": "background"})"),
        layer(
            R"({"id": "latin", "type": "symbol", "source": "openmaptiles", "layout": {"text-field": "{name:latin}", "text-size": 12}})"),
        layer(R"({"id": "ref", "type": "symbol", "source": "openmaptiles", "layout": {"text-field": "{ref}"}})"),
        layer(
            R"({"id": "german", "type": "symbol", "source": "openmaptiles", "layout": {"text-field": ["coalesce", ["get", "name:de"], ["get", "ref"]]}})"),
        layer(R"({"id": "null-field", "type": "symbol", "source": "openmaptiles", "layout": {"text-field": null}})"),
        layer(R"({"id": "shade", "type": "raster", "source": "ne2"})"),
    }));
    const Json out = EnglishMapStyle::englishStyle(in);
    // Asserted rather than expected, because the checks below index layers up to 4.
    ASSERT_EQ(out["layers"].size(), 5u);
    std::vector<std::string> ids;
    for (const auto& l : out["layers"]) ids.push_back(l["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"background", "latin", "ref", "german", "null-field"}));
    EXPECT_EQ(out["layers"][1]["layout"]["text-field"], englishField);
    EXPECT_EQ(out["layers"][1]["layout"]["text-size"], 12);  // the rest of the layout stays
    EXPECT_EQ(out["layers"][2]["layout"]["text-field"], "{ref}");
    // The whole expression is replaced, so its fallback to "ref" goes as well.
    EXPECT_EQ(out["layers"][3]["layout"]["text-field"], englishField);
    EXPECT_TRUE(out["layers"][4]["layout"]["text-field"].is_null());
    // A layer without a source is kept and passes through unchanged; only layers naming another
    // source are dropped.
    EXPECT_EQ(out["layers"][0], in["layers"][0]);

    EXPECT_EQ(out["id"], "vepra-english");
    // The input had no metadata, so the object is created with the version alone.
    EXPECT_EQ(out["metadata"], Json::parse(R"({"version": "en-3"})"));
    EXPECT_EQ(out["sources"].size(), 1u);
    EXPECT_EQ(out["sources"]["openmaptiles"], in["sources"]["openmaptiles"]);
    // Keys keep their order: the copy only replaces values, "id" and "metadata" come last.
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "name", "sources", "sprite", "layers", "id", "metadata"}));
    EXPECT_EQ(in["layers"][1]["layout"]["text-field"], "{name:latin}");  // the input is untouched
}

// The other metadata key survives in its place and "old" gives way to "en-3". Comparing the dumped
// text checks the order of the keys along with their values.
TEST(EnglishMapStyle, KeepsTheInputsMetadataBeforeItsVersion) {
    const Json out = EnglishMapStyle::englishStyle(
        styleWith(Json::array(), Json::parse(R"({"maputnik:renderer": "mbgljs", "version": "old"})")));
    EXPECT_EQ(out["metadata"].dump(), R"({"maputnik:renderer":"mbgljs","version":"en-3"})");
}

TEST(EnglishMapStyle, RefusesAStyleWithoutLayersOrSources) {
    // Each style is complete but for one erased key, so the exception can only come from that key.
    // An empty list of layers is accepted, as the test above shows; it is the missing key that is
    // refused.
    Json noLayers = styleWith(Json::array());
    noLayers.erase("layers");
    Json noSources = styleWith(Json::array());
    noSources.erase("sources");
    EXPECT_THROW(EnglishMapStyle::englishStyle(noLayers), foundation::FormatException);
    EXPECT_THROW(EnglishMapStyle::englishStyle(noSources), foundation::FormatException);
}

using StyleLoad = MapServerFixture;

TEST_F(StyleLoad, LoadsOnceForEveryMapAskingMeanwhileAndThenFromTheCache) {
    // A fractional maximum that tells cutting from rounding: 14.7 must become 14, where rounding
    // would give 15 and ask for tiles the server does not promise.
    tileJson["maxzoom"] = 14.7;
    BaseMapLayer first;
    BaseMapLayer second;
    // The constructor only starts the load. Nothing has run the event loop yet, so the layer
    // cannot be vector here.
    EXPECT_FALSE(first.isVector());
    ASSERT_TRUE(testing_support::waitUntil([&] { return first.isVector() && second.isVector(); }));
    // The second layer joined the load the first had started: two layers, one request for the
    // style and one for the tile description.
    EXPECT_EQ(requestsTo("/styles/liberty"), 1);
    EXPECT_EQ(requestsTo("/tiles.json"), 1);
    auto style = EnglishMapStyle::cached();
    ASSERT_TRUE(style);
    EXPECT_EQ(style->providers.at("openmaptiles").maxZoom, 14);
    EXPECT_EQ(style->providers.at("openmaptiles").urlTemplate.toStdString(), base() + "/tiles/{z}/{x}/{y}.pbf");
    EXPECT_FALSE(style->sprites);
    EXPECT_EQ(server.last().header("user-agent"), QByteArray("Vepra/0.1 (https://vepra.app)"));

    BaseMapLayer later;
    // Checked without waiting: with a cached style the layer is vector as soon as it is
    // constructed, and the request count stays at 1.
    EXPECT_TRUE(later.isVector());
    EXPECT_EQ(requestsTo("/styles/liberty"), 1);
    EXPECT_TRUE(errors.reports().isEmpty());
}

TEST_F(StyleLoad, TileDescriptionWithoutMaxZoomGivesFourteen) {
    // A missing key is not a malformed one: it falls back to 14, while a text in its place fails
    // the load, as MalformedAnswersFailTheLoad checks.
    tileJson.erase("maxzoom");
    auto style = testing_support::runTask(EnglishMapStyle::load());
    EXPECT_EQ(style->providers.at("openmaptiles").maxZoom, 14);
}

TEST_F(StyleLoad, SpritesAreReadWhenPresentAndDroppedSilentlyWhenTheirIndexFails) {
    withSprite = true;
    auto style = testing_support::runTask(EnglishMapStyle::load());
    ASSERT_TRUE(style->sprites);
    EXPECT_TRUE(style->sprites->index.entries.contains("park"));
    EXPECT_EQ(style->sprites->atlasUrl.path(), QStringLiteral("/sprite.png"));

    // Drops the style loaded above; otherwise the second load could be answered from the cache and
    // still hold its sprites.
    EnglishMapStyle::resetForTesting();
    spriteStatus = 404;
    auto without = testing_support::runTask(EnglishMapStyle::load());
    // The style itself still loads: a failing sprite index costs the icons and neither throws nor
    // reports.
    EXPECT_FALSE(without->sprites);
    EXPECT_TRUE(errors.reports().isEmpty());
}

TEST_F(StyleLoad, AFailedStyleShowsRasterTilesReportsOnceForTheRunAndIsTriedAgainLater) {
    styleStatus = 503;
    BaseMapLayer first;
    BaseMapLayer second;
    ASSERT_TRUE(testing_support::waitUntil([&] { return first.isRaster() && second.isRaster(); }));
    // Both layers wait on the same load, so they fail together after one request and cause the
    // single report checked below.
    EXPECT_EQ(requestsTo("/styles/liberty"), 1);
    const QString url = QString::fromStdString(base()) + "/styles/liberty";
    EXPECT_EQ(errors.reports(), QStringList({"map: HttpException: HTTP 503 for " + url}));
    // Another map and another failed load: the server's failure is already known.
    {
        BaseMapLayer third;
        ASSERT_TRUE(testing_support::waitUntil([&] { return third.isRaster(); }));
        // A failure is not cached: the third layer asks again, which makes two requests, yet the
        // number of reports stays at 1.
        EXPECT_EQ(requestsTo("/styles/liberty"), 2);
        EXPECT_EQ(errors.reports().size(), 1);
    }

    styleStatus = 200;
    BaseMapLayer again;
    EXPECT_FALSE(again.isRaster());  // a new layer starts a new load
    ASSERT_TRUE(testing_support::waitUntil([&] { return again.isVector(); }));
    EXPECT_EQ(requestsTo("/styles/liberty"), 3);
    // The later success does not reach layers that had already fallen back. Only a layer created
    // after the recovery becomes vector.
    EXPECT_TRUE(first.isRaster());  // raster stays raster
}

TEST_F(StyleLoad, MalformedAnswersFailTheLoad) {
    struct Case {
        const char* name;
        std::function<void(StyleLoad&)> spoil;
    } cases[] = {
        {"tiles not a list", [](StyleLoad& f) { f.tileJson["tiles"] = "x"; }},
        {"no tiles", [](StyleLoad& f) { f.tileJson["tiles"] = Json::array(); }},
        {"maxzoom a text", [](StyleLoad& f) { f.tileJson["maxzoom"] = "14"; }},
    };
    // Each round starts from a good tile description, spoils one thing in it and expects the load
    // to throw. The reset keeps one round's load from answering for the next.
    for (auto& c : cases) {
        EnglishMapStyle::resetForTesting();
        c.spoil(*this);
        EXPECT_THROW(testing_support::runTask(EnglishMapStyle::load()), foundation::FormatException) << c.name;
        // Undoes the spoiling so that faults do not add up. The template is appended separately
        // because the server's base address is known only at run time.
        tileJson = Json::parse(R"({"tiles": [], "maxzoom": 14})");
        tileJson["tiles"].push_back(base() + "/tiles/{z}/{x}/{y}.pbf");
    }
}

TEST_F(StyleLoad, RasterFallbackDrawsTheRasterServicesTiles) {
    styleStatus = 500;
    ui::RouteMap::Inputs inputs;
    inputs.route = std::make_shared<const route_core::GeoRoute>(
        route_core::GeoRoute{"r", route_core::RouteFormat::gpx, {pt(48.85, 2.30), pt(48.86, 2.36)}, {}});
    ui::RouteMap map(inputs);
    showAt(map);
    auto* base = dynamic_cast<BaseMapLayer*>(map.view()->baseLayer());
    ASSERT_TRUE(base);
    // Falling back and drawing are two steps: first the style must fail, and only then are raster
    // tiles requested, so the pixel is awaited separately below.
    ASSERT_TRUE(testing_support::waitUntil([&] { return base->isRaster(); }));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        const QImage shot = map.grab().toImage();
        return shot.pixelColor(5, 5) == rasterColor;
    }));
    bool sawRaster = false;
    for (const auto& r : server.requests()) {
        if (r.path.startsWith("/raster/")) {
            sawRaster = true;
            // Raster requests name the app with another text than the vector style's requests do,
            // so the two are checked apart.
            EXPECT_TRUE(r.header("user-agent")->contains("com.morvek.vepra"));
        }
    }
    // Without this the loop would pass even if no raster tile had been requested.
    EXPECT_TRUE(sawRaster);
}

// Offline a map cannot reach its servers: that is counted, never reported. A server that answers
// wrongly is reported once for the run, however many maps and tiles meet it.
TEST_F(StyleLoad, OfflineMapsReportNothingAndOtherFailuresOncePerServer) {
    // Nothing listens on this port, so connections are refused at once instead of running into a
    // timeout.
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(testing_support::FakeHttpServer::closedPort());
    const struct {
        const char* name;
        QString styleBase;
        QString rasterBase;
    } offline[] = {
        {"refused", closed, closed + "/raster"},
        // A reserved name that never resolves: "host not found".
        {"no such host", "http://tiles.vepra-test.invalid", "http://raster.vepra-test.invalid"},
    };
    ui::RouteMap::Inputs inputs;
    inputs.route = std::make_shared<const route_core::GeoRoute>(
        route_core::GeoRoute{"r", route_core::RouteFormat::gpx, {pt(48.85, 2.30), pt(48.86, 2.36)}, {}});
    for (const auto& c : offline) {
        SCOPED_TRACE(c.name);
        ui::MapSettings::current().styleServiceBase = c.styleBase;
        ui::MapSettings::current().rasterTileBase = c.rasterBase;
        // The count goes on from earlier tests and cases, so it is read first and only its growth
        // is checked. Each page must add at least two failures, one for the style and one for a
        // tile: the third page waits for before + 6.
        const int before = ui::offlineMapFailures();
        for (int page = 0; page < 3; ++page) {
            EnglishMapStyle::resetForTesting();
            ui::RouteMap map(inputs);
            showAt(map);
            auto* layer = dynamic_cast<BaseMapLayer*>(map.view()->baseLayer());
            ASSERT_TRUE(layer);
            ASSERT_TRUE(testing_support::waitUntil([&] { return layer->isRaster(); }));
            // The style and at least one raster tile have failed.
            ASSERT_TRUE(
                testing_support::waitUntil([&] { return ui::offlineMapFailures() >= before + 2 * (page + 1); }));
        }
        EXPECT_TRUE(errors.reports().isEmpty()) << errors.reports().join('\n').toStdString();
    }

    // Which failures count as being offline. A transport failure can fall on either side,
    // depending on what it carries, whereas an HTTP status or unreadable content proves that a
    // server did answer.
    const struct {
        std::exception_ptr error;
        bool offline;
    } kinds[] = {
        {std::make_exception_ptr(foundation::TimeoutException(QStringLiteral("No answer"))), true},
        {std::make_exception_ptr(ui::UnreachableException(QStringLiteral("Host not found"))), true},
        {std::make_exception_ptr(foundation::HttpTransportException(QStringLiteral("refused"), 1, false)), true},
        {std::make_exception_ptr(foundation::HttpTransportException(QStringLiteral("closed"), 2, false)), false},
        {std::make_exception_ptr(ui::HttpException(500, QStringLiteral("HTTP 500"))), false},
        {std::make_exception_ptr(foundation::FormatException(QStringLiteral("not an image"))), false},
    };
    for (const auto& k : kinds)
        EXPECT_EQ(ui::isOfflineFailure(k.error), k.offline) << foundation::describeException(k.error).toStdString();

    // A raster server that answers 500: many tiles on several maps, one report.
    ui::MapSettings::current().styleServiceBase = closed;
    // The style address stays refused, which is counted but not reported, so the one report
    // expected below must come from the raster tiles.
    ui::MapSettings::current().rasterTileBase = server.url(QStringLiteral("/broken")).toString();
    for (int page = 0; page < 2; ++page) {
        EnglishMapStyle::resetForTesting();
        ui::RouteMap map(inputs);
        showAt(map);
        auto* layer = dynamic_cast<BaseMapLayer*>(map.view()->baseLayer());
        ASSERT_TRUE(layer);
        ASSERT_TRUE(testing_support::waitUntil([&] { return layer->isRaster(); }));
        // The server's list of requests keeps growing over both pages, hence at least 2 after the
        // first page and 4 after the second.
        ASSERT_TRUE(testing_support::waitUntil([&] {
            int n = 0;
            for (const auto& r : server.requests()) n += r.path.startsWith(QStringLiteral("/broken/")) ? 1 : 0;
            return n >= 2 * (page + 1);
        }));
        // Gives the first failure time to be reported. The result is not checked here, because the
        // assertion after the loop fails anyway if no report came. On the second page it returns
        // at once.
        testing_support::waitUntil([&] { return !errors.reports().isEmpty(); });
    }
    ASSERT_EQ(errors.reports().size(), 1) << errors.reports().join('\n').toStdString();
    // Only the beginning is compared, since which tile fails first is not fixed.
    EXPECT_TRUE(errors.reports()[0].startsWith("map: HttpException: HTTP 404 for " + QString::fromStdString(base()) +
                                               "/broken/"))
        << errors.reports()[0].toStdString();
}

namespace {

// A vector style whose tiles fail until the test lets them through.
class FailingTiles : public MapServerFixture {
public:
    // Only tile requests fail. The style and the tile description are still answered by the
    // fixture, so the map becomes a vector map that has nothing to draw.
    testing_support::FakeReply answer(const testing_support::RecordedRequest& r) override {
        if (r.path.startsWith(QStringLiteral("/tiles/")) && tilesFail)
            return testing_support::FakeReply::text(503, "down");
        return MapServerFixture::answer(r);
    }
    // Set by the test body and read while answering requests; being atomic, it stays well defined
    // even if the two run on different threads.
    std::atomic_bool tilesFail = true;
};

// A straight route between two points. The tests below rely on these coordinates when they look
// for the line and its pins on the screen.
ui::RouteMap::Inputs offlineInputs() {
    ui::RouteMap::Inputs inputs;
    inputs.route = std::make_shared<const route_core::GeoRoute>(
        route_core::GeoRoute{"r", route_core::RouteFormat::gpx, {pt(48.85, 2.30), pt(48.86, 2.36)}, {}});
    return inputs;
}

// The colour most of a small square around a point has.
bool nearColour(const QImage& shot, QPoint at, QRgb wanted, int tolerance) {
    // Looks at the 5 by 5 pixels around the point, and one match is enough. The point must lie at
    // least 2 px inside the image.
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            const QColor c = shot.pixelColor(at + QPoint(dx, dy));
            const QColor w = QColor::fromRgb(wanted);
            // The tolerance holds for each channel on its own: white with a tolerance of 12
            // accepts values from 243 to 255.
            if (std::abs(c.red() - w.red()) <= tolerance && std::abs(c.green() - w.green()) <= tolerance &&
                std::abs(c.blue() - w.blue()) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

TEST_F(FailingTiles, AMapWhoseTilesAllFailSaysSoAndKeepsItsLineAndPins) {
    for (const bool persian : {false, true}) {
        SCOPED_TRACE(persian ? "fa" : "en");
        ui::UiLocalizations::setCurrent(persian ? ui::UiLocalizations::persian() : ui::UiLocalizations::english());
        tilesFail = true;
        // Tiles kept in memory from an earlier pass or test could be drawn in spite of the failing
        // server, and the notice would not appear.
        ui::TileByteCache::instance().clear();
        ui::RouteMap map(offlineInputs());
        showAt(map, 480, 320);
        ASSERT_NE(map.offlineNotice(), nullptr);
        ASSERT_TRUE(testing_support::waitUntil([&] { return map.offlineNotice()->isVisible(); }));
        EXPECT_EQ(map.offlineNotice()->text(), persian ? "نقشه بدون اینترنت در دسترس نیست" : "Map unavailable offline");
        // At the map's foot, over the grey canvas, clear of the route and its pins in the middle.
        const QRect notice = map.offlineNotice()->geometry();
        EXPECT_NEAR(notice.center().x(), 240, 2);
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. A
        // gap of 28 px under the notice in a 320 px high map therefore gives 291.
        EXPECT_EQ(notice.bottom(), 320 - 28 - 1);
        for (const auto& p : {pt(48.85, 2.30), pt(48.855, 2.33), pt(48.86, 2.36)}) {
            EXPECT_FALSE(notice.contains(map.view()->toScreen(p).toPoint())) << "a point of the route under the notice";
        }
        const QImage shot = map.grab().toImage();
        // A spot 4 px inside the notice's right end, beside the text, where its white ground
        // shows.
        EXPECT_TRUE(nearColour(shot, notice.center() + QPoint(notice.width() / 2 - 4, 0), 0xFFFFFF, 12));
        const QPoint start = map.view()->toScreen(pt(48.85, 2.30)).toPoint();
        // An eighth of the way along the route: 0.01 / 8 of latitude and 0.06 / 8 of longitude
        // from the start. It shows the line itself rather than the start pin.
        const QPoint along = map.view()->toScreen(pt(48.85125, 2.3075)).toPoint();
        EXPECT_FALSE(notice.contains(along));
        EXPECT_TRUE(nearColour(shot, along, ui::AppColors::primary, 40)) << "the line";
        // The mask removes the alpha byte, leaving only the colour to compare with the canvas.
        EXPECT_NE(shot.pixel(start) & 0xFFFFFFu, ui::MapView::background) << "the start pin covers the canvas";

        // Tiles that come back take the notice away: here the tiles of another place, asked for
        // at once rather than after the failed ones' growing pauses.
        tilesFail = false;
        // Follows the change of tilesFail, so that the requests of the new place already succeed.
        map.view()->moveTo(pt(40, 10), 12);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !map.offlineNotice()->isVisible(); }));
    }
    // The language is shared by the whole test program, and the other tests read English texts.
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
}

TEST_F(StyleLoad, OfflineRasterTilesSayTheMapIsUnavailableAndWorkingOnesDoNot) {
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(testing_support::FakeHttpServer::closedPort());
    ui::MapSettings::current().styleServiceBase = closed;
    ui::MapSettings::current().rasterTileBase = closed + "/raster";
    {
        // Style and raster servers are both refused here: the layer falls back to raster, then its
        // tiles fail too, and only then is the map unavailable.
        ui::RouteMap map(offlineInputs());
        showAt(map);
        ASSERT_TRUE(testing_support::waitUntil([&] { return map.offlineNotice()->isVisible(); }));
        auto* layer = dynamic_cast<BaseMapLayer*>(map.view()->baseLayer());
        ASSERT_TRUE(layer && layer->isRaster());
        EXPECT_TRUE(layer->unavailable());
    }
    // The style address remains refused, so the next map also falls back to raster, this time with
    // a server that delivers.
    EnglishMapStyle::resetForTesting();
    ui::MapSettings::current().rasterTileBase = server.url(QStringLiteral("/raster")).toString();
    ui::RouteMap working(offlineInputs());
    showAt(working);
    ASSERT_TRUE(testing_support::waitUntil([&] { return working.grab().toImage().pixelColor(5, 5) == rasterColor; }));
    // Runs the event loop a little longer, so that a notice raised late would still be caught.
    QTest::qWait(50);
    EXPECT_FALSE(working.offlineNotice()->isVisible());
    // Without tiles there is nothing to be unavailable.
    ui::RouteMap::Inputs bare = offlineInputs();
    bare.showTiles = false;
    ui::RouteMap plain(bare);
    // With tiles switched off the notice is not even created, so callers must expect a null
    // pointer here, not a hidden label.
    EXPECT_EQ(plain.offlineNotice(), nullptr);
}
