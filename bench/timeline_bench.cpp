// A timeline of about a million samples against the bare path lookups it is made of.
#include "route_core/geo/geo_path.h"
#include "route_core/geo/geodesy.h"
#include "route_core/timeline/timeline_generator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

using namespace route_core;

namespace {

// `scale` x 100 000 points, 13.5 m apart, winding gently: 1 350 km per unit of scale.
const GeoRoute& windingRoute(int scale) {
    static std::map<int, GeoRoute> routes;
    auto it = routes.find(scale);
    if (it != routes.end()) return it->second;
    GeoRoute route;
    route.name = QStringLiteral("Winding");
    const int n = 100'000 * scale;
    route.points.reserve(n);
    GeoPoint p;
    p.lat = 35.0;
    p.lng = 51.0;
    p.altitude = 1200.0;
    for (int i = 0; i < n; ++i) {
        route.points.push_back(p);
        p = destination(p, 80 + 40 * std::sin(i / 50.0), 13.5);
        p.altitude = 1200.0 + 50 * std::sin(i / 700.0);
    }
    return routes.emplace(scale, std::move(route)).first->second;
}

const TimelineOptions kWalkOnce{SpeedProfile::walk(), PlaybackRepeat::once};

void BM_Timeline(benchmark::State& state) {
    const GeoRoute& route = windingRoute(static_cast<int>(state.range(0)));
    size_t samples = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const Timeline t = TimelineGenerator().generate(route, kWalkOnce);
        samples = t.samples().size();
        bytes = t.samples().bytesPerSample();
        benchmark::DoNotOptimize(&t.samples());
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["bytes_per_sample"] = static_cast<double>(bytes);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(samples),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// The same distances, one pointAt each, on a path built beforehand.
void BM_PointAtLoop(benchmark::State& state) {
    const GeoRoute& route = windingRoute(static_cast<int>(state.range(0)));
    const GeoPath path(route.points);
    const double v = kWalkOnce.speed.kmh / 3.6;
    const auto samples = static_cast<long long>(std::ceil(path.length() / v - 1e-9));
    for (auto _ : state) {
        for (long long n = 0; n < samples; ++n) {
            GeoPoint p = path.pointAt(static_cast<double>(n) * v);
            benchmark::DoNotOptimize(p);
        }
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(samples),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

BENCHMARK(BM_Timeline)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PointAtLoop)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the runs as usual, then how the timeline compares with the bare loop.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* arg : {"1", "10"}) {
            const std::string timeline = std::string("BM_Timeline/") + arg + "/min_time:2.000";
            const std::string loop = std::string("BM_PointAtLoop/") + arg + "/min_time:2.000";
            if (times_.count(timeline) && times_.count(loop))
                std::printf("route x%s: timeline / bare pointAt loop = %.2f\n", arg, times_[timeline] / times_[loop]);
        }
        const std::string one = "BM_Timeline/1/min_time:2.000", ten = "BM_Timeline/10/min_time:2.000";
        if (times_.count(one) && times_.count(ten))
            std::printf("timeline x10 / x1 = %.2f\n", times_[ten] / times_[one]);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
