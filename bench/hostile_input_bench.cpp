// How long the readers take to refuse files made to hurt them: GeoJSON nested 100,000 deep and
// KML whose coordinate text never ends a tuple (as plain KML of 800 KB and as a KMZ of 1.4 KB).
// Each must be refused in well under a tenth of a second.
#include "route_core/parse/route_parse_exception.h"
#include "route_core/parse/route_parser.h"

#include <benchmark/benchmark.h>

#include "foundation/core/zip_archive.h"

#include <QByteArray>
#include <QString>

namespace {

QByteArray repeated(const QByteArray& piece, int times) {
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

QByteArray malformedKml() {
    return "<kml><Placemark><LineString><coordinates>0,0 1,1 " + repeated(",,t0,,i<", 100'000) +
           "</coordinates></LineString></Placemark></kml>";
}

// The KML as the one entry of an archive.
QByteArray zipped(const QByteArray& kml) {
    foundation::ZipWriter writer;
    writer.add(QStringLiteral("doc.kml"), kml);
    return writer.finish();
}

void refuse(benchmark::State& state, const QByteArray& bytes, const char* fileName) {
    for (auto _ : state) {
        try {
            route_core::parseRouteFile(bytes, QString::fromLatin1(fileName));
            state.SkipWithError("the file was read");
            return;
        } catch (const route_core::RouteParseException&) {
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void BM_RefuseObjects100kDeep(benchmark::State& state) {
    static const QByteArray bytes = repeated(R"({"a":)", 100'000) + "0" + repeated("}", 100'000);
    refuse(state, bytes, "deep.geojson");
}

void BM_RefuseFeatureWithArrays100kDeep(benchmark::State& state) {
    static const QByteArray bytes = R"({"type":"Feature","properties":)" + QByteArray(100'000, '[') +
                                    QByteArray(100'000, ']') +
                                    R"(,"geometry":{"type":"LineString","coordinates":[[1,1],[2,2]]}})";
    refuse(state, bytes, "deep.geojson");
}

void BM_RefuseMalformedCoordinatesKml(benchmark::State& state) {
    static const QByteArray bytes = malformedKml();
    refuse(state, bytes, "malformed.kml");
}

void BM_RefuseMalformedCoordinatesKmz(benchmark::State& state) {
    static const QByteArray bytes = zipped(malformedKml());
    refuse(state, bytes, "malformed.kmz");
}

}  // namespace

BENCHMARK(BM_RefuseObjects100kDeep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefuseFeatureWithArrays100kDeep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefuseMalformedCoordinatesKml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefuseMalformedCoordinatesKmz)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
