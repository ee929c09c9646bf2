// Reading a backup of many routes, as a restore does before it stores them: the time should
// grow with the number of routes, not with its square. Prints the time per read and the entry
// names compared per route.
//
// The whole restore, read and stored in the library, on this machine's disk (the temporary
// folder) and on tmpfs (/dev/shm) in one run: the disk's syncs should not be the bound, so the
// last lines print the disk's time over tmpfs' for each size.
#include "foundation/core/zip_archive.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/backup/library_backup.h"
#include "route_core/library/route_repository.h"

#include "testing/library_fixture.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>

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

// Runs the task on an event loop that sleeps while the pool works, so the time measured is the
// restore's and not a polling loop's beside it.
int runBlocking(QCoro::Task<int> task) {
    QEventLoop loop;
    std::optional<int> out;
    std::exception_ptr error;
    auto drive = [&](QCoro::Task<int> t) -> QCoro::Task<void> {
        try {
            out.emplace(co_await std::move(t));
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    auto running = drive(std::move(task));
    if (!out && !error) loop.exec();
    if (error) std::rethrow_exception(error);
    return *out;
}

const QByteArray& generatedBackupOf(int routes) {
    static std::map<int, QByteArray> made;
    auto it = made.find(routes);
    if (it != made.end()) return it->second;
    const std::vector<BackupRoute> list = testing_support::generatedRoutes(QStringLiteral("b"), routes, 40);
    return made.emplace(routes, LibraryBackup::write(DateTime::local(2025, 3, 14), {}, list)).first->second;
}

// Seconds of the last run of each (routes, on tmpfs).
std::map<std::pair<int, bool>, double>& restoreTimes() {
    static std::map<std::pair<int, bool>, double> times;
    return times;
}

void BM_RestoreBackup(benchmark::State& state) {
    const int routes = static_cast<int>(state.range(0));
    const bool tmpfs = state.range(1) != 0;
    const QString base = tmpfs ? QStringLiteral("/dev/shm") : QDir::tempPath();
    if (tmpfs && !QFileInfo(base).isDir()) {
        state.SkipWithError("no /dev/shm here");
        return;
    }
    const QByteArray& zip = generatedBackupOf(routes);
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/vepra-restore-bench-XXXXXX"));
        RouteRepository library(
            std::make_shared<DirectoryBlobStore>(fixedPath(dir->path() + QStringLiteral("/routes"))), systemClock());
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        BackupContents contents = LibraryBackup::read(zip);
        stored = runBlocking(library.restore(std::move(contents.routes)));
        restoreTimes()[{routes, tmpfs}] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
    if (stored != routes) state.SkipWithError("not every route was stored");
    state.counters["routes"] = static_cast<double>(routes);
}

}  // namespace

BENCHMARK(BM_ReadBackup)->Arg(5'000)->Arg(20'000)->Arg(49'999)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RestoreBackup)
    ->ArgNames({"routes", "tmpfs"})
    ->Args({1'000, 0})
    ->Args({1'000, 1})
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int routes : {1'000, 10'000}) {
        const auto disk = restoreTimes().find({routes, false});
        const auto tmpfs = restoreTimes().find({routes, true});
        if (disk == restoreTimes().end() || tmpfs == restoreTimes().end()) continue;
        std::printf("restore of %d routes: disk %.3f s, tmpfs %.3f s, disk/tmpfs %.2f\n", routes, disk->second,
                    tmpfs->second, disk->second / tmpfs->second);
    }
    return 0;
}
