// The maps of a session without a network, through the installed report sink into the
// reporter's offline store: nothing of theirs is kept, while a broken server still is, once.
#include "brand_vepra/reporting/trace_sinks.h"

#include "foundation/events/app_errors.h"
#include "route_core/model/geo_route.h"
#include "testing/trace_harness.h"
#include "ui/map/base_map_layer.h"
#include "ui/map/map_network.h"
#include "ui/map/map_settings.h"
#include "ui/map/map_view.h"
#include "ui/map/route_map.h"
#include "ui/map/tile_layer.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using foundation::Json;
using testing_support::FakeHttpServer;
using testing_support::TraceHarness;
using testing_support::waitUntil;

QStringList storedMapErrors(const TraceHarness& h) {
    QFile f(h.offlineStorePath());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const Json& e : foundation::decodeJson(f.readAll())) {
        if (e["tags"]["where"] == Json("map")) out << QString::fromStdString(e["message"].get<std::string>());
    }
    return out;
}

// One visit of a page with a map: the map is shown until its base map has given up on the
// vector style and asked for raster tiles.
void visitAMap(const std::function<bool()>& settled) {
    ui::EnglishMapStyle::resetForTesting();
    ui::RouteMap::Inputs inputs;
    inputs.route = std::make_shared<const route_core::GeoRoute>(
        route_core::GeoRoute{"r",
                             route_core::RouteFormat::gpx,
                             {{35.70, 51.33, std::nullopt, std::nullopt}, {35.71, 51.40, std::nullopt, std::nullopt}},
                             {}});
    ui::RouteMap map(inputs);
    map.resize(400, 300);
    map.show();
    auto* base = dynamic_cast<ui::BaseMapLayer*>(map.view()->baseLayer());
    ASSERT_TRUE(base);
    ASSERT_TRUE(waitUntil([&] { return base->isRaster(); }));
    ASSERT_TRUE(waitUntil(settled));
}

class OfflineMaps : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ui::MapSettings::current();
        ui::resetMapFailuresForTesting();
        ui::TileByteCache::instance().clear();
        auto config = h.config();
        // The reporter is offline too: what it is given lands in its store.
        config.apiUrl = closed;
        testing_support::runTask(morvek_trace::MorvekTrace::initWithZone(
            config, []() -> QCoro::Task<void> { co_return; }, h.environment()));
        foundation::AppErrors::setSink(std::make_shared<brand_vepra::TraceErrorSink>());
    }
    void TearDown() override {
        foundation::AppErrors::setSink(nullptr);
        ui::MapSettings::current() = saved_;
        ui::EnglishMapStyle::resetForTesting();
    }

    TraceHarness h;
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(FakeHttpServer::closedPort());
    ui::MapSettings saved_;
};

TEST_F(OfflineMaps, ASessionOfMapsWithoutANetworkLeavesNoMapErrorInTheStore) {
    const struct {
        const char* name;
        QString styles;
        QString raster;
    } offline[] = {
        {"refused", closed, closed + QStringLiteral("/raster")},
        {"no such host", QStringLiteral("https://tiles.vepra-test.invalid"),
         QStringLiteral("https://raster.vepra-test.invalid")},
    };
    for (const auto& c : offline) {
        SCOPED_TRACE(c.name);
        ui::MapSettings::current().styleServiceBase = c.styles;
        ui::MapSettings::current().rasterTileBase = c.raster;
        for (int visit = 0; visit < 4; ++visit) {
            const int before = ui::offlineMapFailures();
            // The style and at least one tile have failed.
            visitAMap([&] { return ui::offlineMapFailures() >= before + 2; });
        }
    }
    // A report the sink was given in the meantime would have been stored by now.
    foundation::AppErrors::report(foundation::FormatException(QStringLiteral("marker")), std::nullopt,
                                  QStringLiteral("routes"));
    QFile store(h.offlineStorePath());
    ASSERT_TRUE(waitUntil([&] { return store.exists() && store.size() > 2; }));
    EXPECT_TRUE(storedMapErrors(h).isEmpty()) << storedMapErrors(h).join('\n').toStdString();

    // The store does take a map server's real failure, once for the run.
    FakeHttpServer broken;
    broken.answer(testing_support::FakeReply::text(500, "down"));
    ui::MapSettings::current().rasterTileBase = broken.url(QStringLiteral("/raster")).toString();
    for (int visit = 0; visit < 2; ++visit) {
        const std::size_t before = broken.requests().size();
        // The map stays until a failure is stored: a map closed first cancels its tiles' answers.
        visitAMap([&] { return broken.requests().size() >= before + 2 && !storedMapErrors(h).isEmpty(); });
    }
    EXPECT_EQ(storedMapErrors(h).size(), 1) << storedMapErrors(h).join('\n').toStdString();
}

}  // namespace
