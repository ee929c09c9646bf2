// Decoding and drawing one dense real-world vector tile (Chicago, zoom 13, 72 KB): the work the
// base map does for each new tile it shows; the same with the real base-map style and its
// OpenMapTiles tile; and what a pan over a 1280x720 map costs the UI thread per frame while its
// tiles are fetched and drawn. The anchor is Qt drawing the tile's roads by itself, each line one
// antialiased round stroke, as the drawing times are read against it.
//
// `--save_pictures=DIR` writes the corpus tiles drawn with both themes at 1x and 2x as PNG files;
// `--compare_pictures=DIR` draws them again and compares them with those, so a faster drawing is
// checked to draw what the code before it drew (only antialiasing may differ). It fails when a
// picture differs by more than that.
#include "ui/map/base_map_layer.h"
#include "ui/map/map_view.h"
#include "ui/map/vector/label_placer.h"
#include "ui/map/vector/map_theme.h"
#include "ui/map/vector/map_workers.h"
#include "ui/map/vector/sprite_index.h"
#include "ui/map/vector/symbols.h"
#include "ui/map/vector/vector_tile.h"
#include "ui/map/vector/vector_tile_layer.h"
#include "ui/map/vector/vector_tile_renderer.h"
#include "ui/map/web_mercator.h"

#include "foundation/storage/atomic_file.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

QByteArray chicagoTile() {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/mvt-fixtures/real-world/chicago/13-2101-3044.mvt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A streets theme over the tile's own layer names: fills, filtered lines with zoom curves, labels.
std::shared_ptr<const ui::vt::MapTheme> streetsTheme() {
    return ui::vt::MapTheme::read(foundation::Json::parse(R"json({"layers": [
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

// The anchor: the Chicago tile's road lines at zoom 13 on a 256 px tile at 1x, each stroked whole
// by Qt with a 2 px round antialiased pen, the paths made before the clock starts.
void BM_AnchorQtRoadStrokes(benchmark::State& state) {
    const auto tile = ui::vt::VectorTile::decode(chicagoTile());
    std::vector<QPainterPath> paths;
    if (const ui::vt::TileLayer* roads = tile.layer("road")) {
        const double k = 256.0 / roads->extent;
        for (const auto& feature : roads->features) {
            if (feature.type != ui::vt::GeomType::linestring) continue;
            QPainterPath path;
            for (const auto& part : roads->decodeGeometry(feature)) {
                if (part.size() < 2) continue;
                path.moveTo(part[0] * k);
                for (size_t i = 1; i < part.size(); ++i) path.lineTo(part[i] * k);
            }
            paths.push_back(path);
        }
    }
    const QPen pen(QColor(0x55, 0x55, 0x55), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (auto _ : state) {
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (const QPainterPath& path : paths) p.strokePath(path, pen);
        p.end();
        benchmark::DoNotOptimize(image);
    }
    state.counters["lines"] = double(paths.size());
}
BENCHMARK(BM_AnchorQtRoadStrokes)->Unit(benchmark::kMillisecond);

// The UI thread's own CPU time, ms: what it worked, leaving out the time other threads had its core.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QByteArray corpus(const char* relative) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + QLatin1String(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The published liberty style, rewritten as the base map rewrites it.
std::shared_ptr<const ui::vt::MapTheme> libertyTheme() {
    return ui::vt::MapTheme::read(ui::EnglishMapStyle::englishStyle(
        foundation::Json::parse(corpus("openfreemap-styles/styles/liberty/style.json").toStdString())));
}

std::shared_ptr<const ui::vt::VectorTile> chicagoOmtTile() {
    return std::make_shared<const ui::vt::VectorTile>(
        ui::vt::VectorTile::decode(corpus("omt-tiles/omt-13-2101-3044.mvt")));
}

void BM_DrawLibertyTile(benchmark::State& state) {
    const auto tile = chicagoOmtTile();
    const auto theme = libertyTheme();
    ui::vt::VectorTileRenderer::Target target;
    target.zoom = 13;
    target.pixelRatio = double(state.range(0));
    for (auto _ : state) {
        QImage image = ui::vt::VectorTileRenderer::render(*theme, {{"openmaptiles", tile}}, target);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DrawLibertyTile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One label pass of the map workers over a 3x3 block of zoom-13 tiles, each the Chicago tile with
// the liberty style: every name comes nine times, the work of telling tile copies apart at its worst.
void BM_PlaceLabels(benchmark::State& state) {
    const auto tile = chicagoOmtTile();
    const auto theme = libertyTheme();
    std::vector<std::shared_ptr<const ui::vt::TileSymbols>> symbols;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            symbols.push_back(
                ui::vt::collectSymbols(*theme, {{"openmaptiles", tile}}, ui::vt::TileTarget{13, 2101 + dx, 3044 + dy}));
        }
    }
    size_t placed = 0;
    for (auto _ : state) {
        const ui::vt::LabelFrame frame = ui::vt::placeLabels(*theme, symbols, 13.4, 1);
        placed = frame.labels.size();
        benchmark::DoNotOptimize(placed);
    }
    state.counters["labels"] = double(placed);
}
BENCHMARK(BM_PlaceLabels)->Unit(benchmark::kMillisecond);

// A 1280x720 map with the liberty style and its sprites, every tile served as the Chicago tile
// from a loopback server, panned 4 px a frame from a cold start. Each frame moves the camera,
// paints at once and handles what arrived (tiles, finished drawings, label passes); that is the
// UI thread's share, measured, before the rest of the 16 ms frame passes. Workers draw meanwhile.
// "ui" is the wall time of that share, "cpu" the UI thread's own work in it.
void BM_PanUiThreadPerFrame(benchmark::State& state) {
    const QByteArray tileBytes = corpus("omt-tiles/omt-13-2101-3044.mvt");
    QHttpServer server;
    server.route("/tiles/<arg>/<arg>/<arg>",
                 [&](int, int, const QString&) { return QHttpServerResponse("application/x-protobuf", tileBytes); });
    server.route("/sprites/<arg>", [](const QString& file) {
        const QByteArray bytes = corpus(("openfreemap-styles/sprites/ofm_f384/" + file).toUtf8().constData());
        return QHttpServerResponse(file.endsWith(".png") ? "image/png" : "application/json", bytes);
    });
    const quint16 port = quint16(server.listen(QHostAddress::LocalHost, 0));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

    const int frames = int(state.range(0));
    std::vector<double> spent, painting, working;
    for (auto _ : state) {
        auto style = std::make_shared<ui::LoadedMapStyle>();
        style->theme = libertyTheme();
        style->providers["openmaptiles"] = ui::VectorTileProvider{base + "/tiles/{z}/{x}/{y}.pbf", 14, "bench"};
        ui::MapSprites sprites;
        sprites.index = ui::vt::SpriteIndex::read(
            foundation::Json::parse(corpus("openfreemap-styles/sprites/ofm_f384/ofm.json").toStdString()));
        sprites.atlasUrl = QUrl(base + "/sprites/ofm.png");
        sprites.base = base + "/sprites/ofm";
        style->sprites = std::move(sprites);

        ui::MapView view;
        view.resize(1280, 720);
        const double n = double(1 << 13);
        view.setInitialCamera([n](QSizeF viewport) {
            ui::MapCamera c;
            c.viewport = viewport;
            c.center = QPointF((2101 + 0.5) / n, (3044 + 0.5) / n);
            c.zoom = 13.4;
            return c;
        });
        view.setBaseLayer(new ui::VectorTileLayer(style));
        view.show();
        QCoreApplication::processEvents();
        QElapsedTimer frameClock;
        for (int i = 0; i < frames; ++i) {
            frameClock.start();
            const double cpuAtStart = threadCpuMs();
            const double s = view.camera().scale();
            view.setCamera(view.camera().center + QPointF(4 / s, 0), view.camera().zoom);
            view.repaint();
            painting.push_back(double(frameClock.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
            spent.push_back(double(frameClock.nsecsElapsed()) / 1e6);
            working.push_back(threadCpuMs() - cpuAtStart);
            const qint64 rest = 16 - frameClock.elapsed();
            if (rest > 0) QThread::msleep(quint64(rest));
        }
        view.setBaseLayer(nullptr);
        ui::mapWorkers().waitForDone();
    }
    // The whole frame's share, the paint's alone, and the UI thread's own work.
    for (auto [name, values] : {std::pair{"ui", &spent}, std::pair{"paint", &painting}, std::pair{"cpu", &working}}) {
        std::sort(values->begin(), values->end());
        double sum = 0;
        for (double v : *values) sum += v;
        const std::string prefix(name);
        state.counters[prefix + "_ms_mean"] = values->empty() ? 0 : sum / double(values->size());
        state.counters[prefix + "_ms_p95"] = values->empty() ? 0 : (*values)[size_t(double(values->size() - 1) * 0.95)];
        state.counters[prefix + "_ms_max"] = values->empty() ? 0 : values->back();
    }
    state.counters["frames_over_8ms"] =
        double(std::count_if(spent.begin(), spent.end(), [](double v) { return v > 8; })) / double(state.iterations());
}
BENCHMARK(BM_PanUiThreadPerFrame)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pictures checked before and after a change to the drawing: each corpus tile with the theme
// that reads its layers, whole and as an overzoomed quarter, at 1x and 2x.
struct Picture {
    std::string name;
    QImage image;
};

std::vector<Picture> pictures(bool wholeStrokes = false) {
    const auto liberty = libertyTheme();
    const auto streets = streetsTheme();
    const auto decoded = [](const char* relative) {
        return std::make_shared<const ui::vt::VectorTile>(ui::vt::VectorTile::decode(corpus(relative)));
    };
    const auto omt13 = decoded("omt-tiles/omt-13-2101-3044.mvt");
    const auto omt14 = decoded("omt-tiles/omt-14-9384-9577.mvt");
    const auto chicago = decoded("mvt-fixtures/real-world/chicago/13-2101-3044.mvt");
    const auto z14 = decoded("mvt-fixtures/real-world/compressed/14-9384-9577.mvt.gz");
    struct Sprites {
        ui::vt::SpriteIndex index;
        QImage atlas;
    };
    const auto sprites = [](const char* json, const char* png) {
        return Sprites{ui::vt::SpriteIndex::read(foundation::Json::parse(
                           corpus((std::string("openfreemap-styles/sprites/ofm_f384/") + json).c_str()).toStdString())),
                       QImage::fromData(corpus((std::string("openfreemap-styles/sprites/ofm_f384/") + png).c_str()))};
    };
    const Sprites sprites1 = sprites("ofm.json", "ofm.png"), sprites2 = sprites("ofm@2x.json", "ofm@2x.png");
    struct Case {
        const char* name;
        const ui::vt::MapTheme* theme;
        std::string source;
        std::shared_ptr<const ui::vt::VectorTile> tile;
        int zoom, x, y;
        bool quarter;
        bool withSprites;
    };
    const Case cases[] = {
        {"liberty-13-2101-3044", liberty.get(), "openmaptiles", omt13, 13, 2101, 3044, false, false},
        {"liberty-sprites-13-2101-3044", liberty.get(), "openmaptiles", omt13, 13, 2101, 3044, false, true},
        {"liberty-14-9384-9577", liberty.get(), "openmaptiles", omt14, 14, 9384, 9577, false, true},
        {"liberty-quarter-14-4203-6088", liberty.get(), "openmaptiles", omt13, 14, 4203, 6088, true, true},
        {"streets-13-2101-3044", streets.get(), "s", chicago, 13, 2101, 3044, false, false},
        {"streets-14-9384-9577", streets.get(), "s", z14, 14, 9384, 9577, false, false},
        {"streets-quarter-14-4203-6088", streets.get(), "s", chicago, 14, 4203, 6088, true, false},
    };
    std::vector<Picture> out;
    for (const Case& c : cases) {
        for (const int ratio : {1, 2}) {
            ui::vt::VectorTileRenderer::Target target;
            target.zoom = c.zoom;
            target.x = c.x;
            target.y = c.y;
            target.pixelRatio = ratio;
            target.wholeStrokes = wholeStrokes;
            if (c.quarter) {
                target.split = 2;
                target.col = c.x % 2;
                target.row = c.y % 2;
            }
            const Sprites& s = ratio == 1 ? sprites1 : sprites2;
            out.push_back({std::string(c.name) + "@" + std::to_string(ratio) + "x",
                           ui::vt::VectorTileRenderer::render(*c.theme, {{c.source, c.tile}}, target,
                                                              c.withSprites ? &s.index : nullptr,
                                                              c.withSprites ? &s.atlas : nullptr)});
        }
    }
    return out;
}

int savePictures(const QString& folder) {
    for (const Picture& picture : pictures()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.image.save(&buffer, "PNG");
        foundation::writeFileAtomically(folder + "/" + QString::fromStdString(picture.name) + ".png", png);
        std::printf("saved %s\n", picture.name.c_str());
    }
    return 0;
}

struct Difference {
    double mean = 0;      // levels a pixel's most different channel is off, on average
    double offShare = 0;  // the share of pixels off by more than 48 levels
    int worst = 0;
};

Difference difference(const QImage& first, const QImage& second) {
    const QImage a = first.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    long long sum = 0;
    int off = 0, worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            sum += d;
            worst = std::max(worst, d);
            if (d > 48) ++off;
        }
    }
    const double pixels = double(a.width()) * a.height();
    return {double(sum) / pixels, off / pixels, worst};
}

// Each picture against the saved one, beside what Qt's plain drawing of the same tile (every line
// stroked whole) differs from the saved one: the antialiasing noise of two ways Qt itself draws
// the same lines. A picture passes when it is off by more than 48 levels in under one pixel in a
// thousand and its mean difference is under half a level.
int comparePictures(const QString& folder) {
    int failed = 0;
    std::printf("%-36s %10s %10s %6s | %-24s\n", "picture", "mean diff", "off >48", "worst", "Qt's whole strokes");
    const std::vector<Picture> plain = pictures(true);
    const std::vector<Picture> now = pictures(false);
    for (size_t i = 0; i < now.size(); ++i) {
        const QImage saved(folder + "/" + QString::fromStdString(now[i].name) + ".png");
        if (saved.size() != now[i].image.size()) {
            std::printf("%-36s missing or of another size\n", now[i].name.c_str());
            ++failed;
            continue;
        }
        const Difference d = difference(now[i].image, saved), noise = difference(plain[i].image, saved);
        const bool same = d.mean < 0.5 && d.offShare < 0.001;
        std::printf("%-36s %10.4f %9.4f%% %6d | %10.4f %9.4f%% %4d %s\n", now[i].name.c_str(), d.mean, 100 * d.offShare,
                    d.worst, noise.mean, 100 * noise.offShare, noise.worst, same ? "" : "DIFFERS");
        if (!same) ++failed;
    }
    return failed == 0 ? 0 : 1;
}

// Takes `--name=value` out of the arguments, as the benchmark library would refuse it.
std::optional<QString> takeFlag(int& argc, char** argv, const char* name) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) != 0) continue;
        const QString value = QString::fromLocal8Bit(argv[i] + prefix.size());
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        return value;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // a widget for the pan; fonts for the labels
    if (const auto folder = takeFlag(argc, argv, "save_pictures")) return savePictures(*folder);
    if (const auto folder = takeFlag(argc, argv, "compare_pictures")) return comparePictures(*folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
