// Reading a backup of many routes, as a restore does before it stores them: the time should
// grow with the number of routes, not with its square. Prints the time per read and the entry
// names compared per route.
#include "foundation/core/zip_archive.h"
#include "route_core/backup/library_backup.h"

#include <benchmark/benchmark.h>

#include <map>

using namespace route_core;

namespace {

SavedRoute routeNumbered(int i) {
    SavedRoute r;
    r.id = QStringLiteral("r%1").arg(i);
    r.name = QStringLiteral("Route %1").arg(i);
    r.fileName = r.id + QStringLiteral(".gpx");
    r.format = RouteFormat::gpx;
    r.sizeBytes = 120;
    r.distanceMeters = 1500;
    r.pointCount = 2;
    r.preview = {GeoPoint{52, 4, std::nullopt, std::nullopt}, GeoPoint{52.01, 4.01, std::nullopt, std::nullopt}};
    r.importedAt = DateTime::local(2025, 3, 14, 9, 26, 53);
    return r;
}

const QByteArray& backupOf(int routes) {
    static std::map<int, QByteArray> made;
    auto it = made.find(routes);
    if (it != made.end()) return it->second;
    const QByteArray source =
        R"(<gpx><trk><trkseg><trkpt lat="52" lon="4"/><trkpt lat="52.01" lon="4.01"/></trkseg></trk></gpx>)";
    std::vector<BackupRoute> list;
    list.reserve(static_cast<size_t>(routes));
    for (int i = 0; i < routes; ++i) list.push_back(BackupRoute{source, routeNumbered(i)});
    return made.emplace(routes, LibraryBackup::write(DateTime::local(2025, 3, 14), {}, list)).first->second;
}

void BM_ReadBackup(benchmark::State& state) {
    const int routes = static_cast<int>(state.range(0));
    const QByteArray& zip = backupOf(routes);
    std::int64_t compared = 0;
    size_t read = 0;
    for (auto _ : state) {
        const std::int64_t before = ZipReader::namesCompared();
        const BackupContents contents = LibraryBackup::read(zip);
        compared = ZipReader::namesCompared() - before;
        read = contents.routes.size();
        benchmark::DoNotOptimize(read);
    }
    if (read != static_cast<size_t>(routes)) state.SkipWithError("not every route was read");
    state.counters["routes"] = static_cast<double>(routes);
    state.counters["names_compared_per_route"] = static_cast<double>(compared) / routes;
}

}  // namespace

BENCHMARK(BM_ReadBackup)->Arg(5'000)->Arg(20'000)->Arg(49'999)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
