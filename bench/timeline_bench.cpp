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

// `tenths` x 10 000 points, 13.5 m apart, winding gently: 135 km per tenth.
const GeoRoute& windingRoute(int tenths) {
    static std::map<int, GeoRoute> routes;
    auto it = routes.find(tenths);
    if (it != routes.end()) return it->second;
    GeoRoute route;
    route.name = QStringLiteral("Winding");
    const int n = 10'000 * tenths;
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
    return routes.emplace(tenths, std::move(route)).first->second;
}

TimelineOptions once(double kmh) { return TimelineOptions{SpeedProfile::custom(kmh), PlaybackRepeat::once}; }

// Arguments: the route's length in tenths of the base route, and the speed in km/h.
void BM_Timeline(benchmark::State& state) {
    const GeoRoute& route = windingRoute(static_cast<int>(state.range(0)));
    const TimelineOptions options = once(static_cast<double>(state.range(1)));
    size_t samples = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const Timeline t = TimelineGenerator().generate(route, options);
        samples = t.samples().size();
        bytes = t.samples().bytesPerSample();
        benchmark::DoNotOptimize(&t.samples());
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["bytes_per_sample"] = static_cast<double>(bytes);
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same distances, one pointAt each, on a path built beforehand.
void BM_PointAtLoop(benchmark::State& state) {
    const GeoRoute& route = windingRoute(static_cast<int>(state.range(0)));
    const GeoPath path(route.points);
    const double v = static_cast<double>(state.range(1)) / 3.6;
    const auto samples = static_cast<long long>(std::ceil(path.length() / v - 1e-9));
    for (auto _ : state) {
        for (long long n = 0; n < samples; ++n) {
            GeoPoint p = path.pointAt(static_cast<double>(n) * v);
            benchmark::DoNotOptimize(p);
        }
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Walking the base route (1 350 km, 100 000 points) makes about a million samples; a tenth of
// it a tenth of them. Driving the base route makes a sample about every segment.
BENCHMARK(BM_Timeline)->Args({10, 5})->Args({1, 5})->Args({10, 50})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PointAtLoop)->Args({10, 5})->Args({1, 5})->Args({10, 50})->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the runs as usual, then how the timeline compares with the bare loop.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times_.try_emplace(run.run_name.str(), run.GetAdjustedRealTime());
            // With repetitions, their median is the figure.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto time = [this](const char* name, const char* args) {
            const auto it = times_.find(std::string(name) + "/" + args + "/min_time:2.000");
            return it == times_.end() ? -1.0 : it->second;
        };
        const struct {
            const char* args;
            const char* what;
        } rows[] = {{"10/5", "base route walked"}, {"1/5", "a tenth of it walked"}, {"10/50", "base route driven"}};
        for (const auto& row : rows) {
            const double timeline = time("BM_Timeline", row.args), loop = time("BM_PointAtLoop", row.args);
            if (timeline > 0 && loop > 0)
                std::printf("%s: timeline / bare pointAt loop = %.2f\n", row.what, timeline / loop);
        }
        const double tenth = time("BM_Timeline", "1/5"), whole = time("BM_Timeline", "10/5");
        if (tenth > 0 && whole > 0) std::printf("walked, route x10 / x1 = %.2f\n", whole / tenth);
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
