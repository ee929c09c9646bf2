// CPU the player uses while a route plays on an iPhone: 60 s of the real one-second tick, the real
// clock and a real child (the fake pymobiledevice3, which sleeps while it "plays"). The counters
// give the player's process CPU time over that minute as a share of one core; the child's own CPU
// is not counted. It should stay well under 1 %.
#include "features/common/application/common_providers.h"
#include "features/common/application/provider_container.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void PlayingRouteCpu(benchmark::State& state) {
    using namespace vepra;
    QTemporaryDir tmp;
    testing_support::ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
    testing_support::FakeTools tools({"pymobiledevice3"});
    tools.setOption("play.mode", "no-exit");
    tools.setOption("play.seconds", "gate");

    // An hour's walk of 5 km winding through 2 000 points.
    route_core::GeoRoute route;
    route.name = QStringLiteral("Bench walk");
    route_core::GeoPoint p;
    p.lat = 52.37;
    p.lng = 4.89;
    for (int i = 0; i < 2000; ++i) {
        route.points.push_back(p);
        p = route_core::destination(p, 30.0 * std::sin(i / 50.0), 2.5);
    }
    Device device;
    device.id = QStringLiteral("00008030-001A2B3C4D5E802E");
    device.name = QStringLiteral("Bench iPhone");
    device.platform = DevicePlatform::ios;
    device.osVersion = QStringLiteral("16.7.2");

    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir support;
        ProviderContainer container;
        container.override(supportFolderProvider, [&](ProviderContainer&) {
            return std::make_unique<route_core::PathGetter>(route_core::fixedPath(support.path()));
        });
        auto& player = container.read(desktopPlaybackProvider);
        container.read(desktopPlayerSettingsProvider).setSpeed(route_core::SpeedProfile::walk());
        testing_support::runTask(player.play(device, route, std::nullopt));
        if (player.state().status != DesktopPlaybackStatus::playing) {
            state.SkipWithError("the route did not start");
            return;
        }
        testing_support::waitUntil([&] { return tools.playCount() >= 1; });
        const auto firstChild = tools.playPid(1);
        int changes = 0;
        QObject::connect(&player, &Notifier::changed, [&] { ++changes; });

        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processCpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        state.SetIterationTime(wall);

        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / wall;
        state.counters["cpu_ms"] = cpu * 1000.0;
        state.counters["ticks"] = changes;
        state.counters["index"] = player.state().index;
        // The same child still plays: a long play is not cut by any wait limit.
        state.counters["child_alive"] = firstChild && testing_support::processAlive(*firstChild) && tools.playCount() == 1;
        testing_support::runTask(player.stop());
    }
}
BENCHMARK(PlayingRouteCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
