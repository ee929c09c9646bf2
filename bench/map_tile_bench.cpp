// Decoding and drawing one dense real-world vector tile (Chicago, zoom 13, 72 KB): the work the
// base map does for each new tile it shows.
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/vector_tile.h"
#include "ui/map/vector/vector_tile_renderer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>

#include <memory>

namespace {

QByteArray chicagoTile() {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/mvt-fixtures/real-world/chicago/13-2101-3044.mvt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A streets theme over the tile's own layer names: fills, filtered lines with zoom curves, labels.
std::shared_ptr<const ui::vt::MapTheme> streetsTheme() {
    return ui::vt::MapTheme::read(route_core::Json::parse(R"json({"layers": [
      {"id": "bg", "type": "background", "paint": {"background-color": "#f2efe9"}},
      {"id": "landuse", "type": "fill", "source": "s", "source-layer": "landuse",
       "paint": {"fill-color": ["match", ["get", "class"], "park", "#c8e6c0", "#e8e0d8"]}},
      {"id": "water", "type": "fill", "source": "s", "source-layer": "water", "paint": {"fill-color": "#a0c8f0"}},
      {"id": "building", "type": "fill", "source": "s", "source-layer": "building",
       "paint": {"fill-color": "#d9d0c9", "fill-outline-color": "#c9c0b9"}},
      {"id": "road-casing", "type": "line", "source": "s", "source-layer": "road",
       "filter": ["in", "class", "motorway", "trunk", "primary"],
       "paint": {"line-color": "#c0a0a0", "line-gap-width": 4, "line-width": 1}},
      {"id": "road", "type": "line", "source": "s", "source-layer": "road",
       "layout": {"line-join": "round", "line-cap": "round"},
       "paint": {"line-color": ["match", ["get", "class"], ["motorway", "trunk"], "#e892a2", "#ffffff"],
                 "line-width": ["interpolate", ["exponential", 1.5], ["zoom"], 10, 1, 16, 8]}},
      {"id": "road-label", "type": "symbol", "source": "s", "source-layer": "road_label",
       "layout": {"text-field": "{name}", "symbol-placement": "line", "text-size": 11},
       "paint": {"text-color": "#555", "text-halo-color": "#fff", "text-halo-width": 1}}
    ]})json"));
}

void BM_DecodeTile(benchmark::State& state) {
    const QByteArray bytes = chicagoTile();
    for (auto _ : state) {
        auto tile = ui::vt::VectorTile::decode(bytes);
        benchmark::DoNotOptimize(tile);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeTile)->Unit(benchmark::kMillisecond);

void BM_DrawTile(benchmark::State& state) {
    auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(chicagoTile()));
    const auto theme = streetsTheme();
    ui::vt::VectorTileRenderer::Target target;
    target.zoom = 13;
    target.pixelRatio = double(state.range(0));
    for (auto _ : state) {
        QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"s", tile}}, target);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DrawTile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A quarter of the tile one zoom deeper, as drawn beyond the source's maximum zoom.
void BM_DrawOverzoomedQuarter(benchmark::State& state) {
    auto tile = std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(chicagoTile()));
    const auto theme = streetsTheme();
    ui::vt::VectorTileRenderer::Target target;
    target.zoom = 14;
    target.split = 2;
    target.col = 1;
    for (auto _ : state) {
        QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"s", tile}}, target);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DrawOverzoomedQuarter)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
