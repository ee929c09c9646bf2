// Listing a library of 5,000 routes from their metadata files, as the route list does at start-up.
// Prints the time per listing; it should stay well under a second.
#include "foundation/storage/directory_blob_store.h"
#include "route_core/library/route_repository.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

using namespace route_core;

namespace {

// A listing reads on the pool's threads: the event loop runs until it has finished.
template <class T>
T finished(QCoro::Task<T> task) {
    // Starts empty and doubles as the loop's end condition; T also needs no default constructor
    // this way.
    std::optional<T> out;
    // The closure keeps its name because the coroutine reaches out and task through it after
    // suspending; a temporary closure would be gone by then.
    auto drive = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
    auto running = drive();
    while (!out) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return std::move(*out);
}

// Member order matters: the store takes its path from dir, and repo takes the store and a lambda
// over clock. That lambda holds this, so a Library must stay at one address.
struct Library {
    QTemporaryDir dir;
    std::shared_ptr<DirectoryBlobStore> store = std::make_shared<DirectoryBlobStore>(fixedPath(dir.path()));
    std::int64_t clock = 1'700'000'000'000'000;
    // Each reading moves the clock on by one microsecond, so no two readings are equal and runs
    // repeat the same times.
    RouteRepository repo{store, [this] { return DateTime::fromMicrosSinceEpoch(clock++); }};

    explicit Library(int routes) {
        GeoRoute route;
        route.name = "Route";
        route.format = RouteFormat::gpx;
        for (int i = 0; i < 500; ++i) route.points.push_back(GeoPoint{35.7 + i * 1e-4, 51.4 + i * 1e-4, 1200.0, {}});
        route.waypoints = {Waypoint{"Stop", route.points[250], Micros(30'000'000)}};
        // Filler, not real GPX: the route goes to save beside it, already built.
        const QByteArray source(20'000, 'g');
        for (int i = 0; i < routes; ++i) {
            finished(repo.save(source, QStringLiteral("route-%1.gpx").arg(i), QString(), route));
        }
    }
};

void BM_ListLibrary(benchmark::State& state) {
    // Built once, before timing starts, and sized by the first call: a second Arg would still get
    // this library and fail the count below.
    static Library library(static_cast<int>(state.range(0)));
    std::size_t listed = 0;
    for (auto _ : state) {
        listed = finished(library.repo.list()).size();
        benchmark::DoNotOptimize(listed);
    }
    // A listing that dropped entries would look faster, so the last count must match.
    if (listed != static_cast<std::size_t>(state.range(0))) state.SkipWithError("not every route was listed");
    state.counters["routes"] = static_cast<double>(listed);
}

// The part of a listing that is not file access: decoding one entry's metadata.
void BM_DecodeMeta(benchmark::State& state) {
    // One route is enough, as front() supplies the only entry; encoding it happens outside the
    // timed loop.
    static Library library(1);
    const SavedRoute saved = finished(library.repo.list()).front();
    const QByteArray meta = encodeJson(saved.toMap());
    for (auto _ : state) {
        SavedRoute decoded = SavedRoute::fromMap(decodeJson(meta));
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = static_cast<double>(meta.size());
}

void BM_ParseLocalTime(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(DateTime::parseIso8601(std::string_view("2025-03-14T09:26:53.589793")));
}

// Subtracting this time from BM_DecodeMeta's leaves roughly the cost of SavedRoute::fromMap.
void BM_DecodeJsonOnly(benchmark::State& state) {
    static Library library(1);
    const QByteArray meta = encodeJson(finished(library.repo.list()).front().toMap());
    for (auto _ : state) benchmark::DoNotOptimize(decodeJson(meta));
}

}  // namespace

BENCHMARK(BM_ParseLocalTime);
BENCHMARK(BM_DecodeJsonOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeMeta)->Unit(benchmark::kMicrosecond);
// Fixed at five listings. The CPU column covers the main thread, so pool reads show only in the
// wall time.
BENCHMARK(BM_ListLibrary)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    // Must exist before the benchmarks run, since finished() processes events through it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
