// CPU the player uses while a 100 000-point route plays: on an iPhone (the real one-second tick and
// a real child, the fake pymobiledevice3, which sleeps while it "plays") and on an Android phone
// (the real one-second poll of the fake companion app, which runs in a process of its own so that
// its work is not counted). Each run lasts 60 s on the real clock; the counters give the player's
// process CPU time over that minute as a share of one core, and both should stay under 1 %; the idle
// loop, woken once a second, is the anchor they are read against.
#include "features/common/application/common_providers.h"
#include "features/common/application/provider_container.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/export/gpx_writer.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_companion_app.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace {

using namespace vepra;

constexpr int kPoints = 100'000;
const char* const kCompanionFlag = "--companion-app";

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A walk winding through 100 000 points 2.5 m apart: 250 km, some 50 hours at walking speed.
const route_core::GeoRoute& benchRoute() {
    static const route_core::GeoRoute route = [] {
        route_core::GeoRoute r;
        r.name = QStringLiteral("Bench walk");
        route_core::GeoPoint p;
        p.lat = 52.37;
        p.lng = 4.89;
        r.points.reserve(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            r.points.push_back(p);
            p = route_core::destination(p, 30.0 * std::sin(i / 50.0), 2.5);
        }
        return r;
    }();
    return route;
}

// Plays through `play` in a fresh container, then measures the process CPU for `seconds` of the
// real event loop while the run goes on.
// Runs the event loop for `seconds` and records its wall time and the process's CPU meanwhile.
void measureLoop(benchmark::State& state, int seconds) {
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
}

void measure(benchmark::State& state, const std::function<void(ProviderContainer&, DesktopPlayback&)>& play) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTemporaryDir support;
        ProviderContainer container;
        container.override(supportFolderProvider, [&](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support.path()));
        });
        auto& player = container.read(desktopPlaybackProvider);
        container.read(desktopPlayerSettingsProvider).setSpeed(route_core::SpeedProfile::walk());
        play(container, player);
        if (player.state().status != DesktopPlaybackStatus::playing) {
            const std::string why =
                player.state().error.value_or(QStringLiteral("the route did not start")).toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        int changes = 0;
        QObject::connect(&player, &Notifier::changed, [&] { ++changes; });

        measureLoop(state, seconds);
        state.counters["state_changes"] = changes;
        state.counters["index"] = player.state().index;
        state.counters["samples"] =
            player.state().timeline ? static_cast<double>(player.state().timeline->samples().size()) : 0;
        testing_support::runTask(player.stop(), std::chrono::seconds(30));
    }
}

void IphoneRunCpu(benchmark::State& state) {
    QTemporaryDir tmp;
    testing_support::ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
    testing_support::FakeTools tools({"pymobiledevice3"});
    tools.setOption("play.mode", "no-exit");
    tools.setOption("play.seconds", "gate");
    Device device;
    device.id = QStringLiteral("00008030-001A2B3C4D5E802E");
    device.name = QStringLiteral("Bench iPhone");
    device.platform = DevicePlatform::ios;
    device.osVersion = QStringLiteral("16.7.2");
    measure(state, [&](ProviderContainer&, DesktopPlayback& player) {
        testing_support::runTask(player.play(device, benchRoute(), std::nullopt), std::chrono::seconds(120));
        testing_support::waitUntil([&] { return tools.playCount() >= 1; }, std::chrono::seconds(30));
    });
}

// The fake companion app in a child process; its port is the first line it prints.
class CompanionProcess {
public:
    CompanionProcess() {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({QString::fromLatin1(kCompanionFlag)});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (process_.waitForStarted(10'000) && process_.waitForReadyRead(10'000)) {
            port_ = static_cast<quint16>(process_.readLine().trimmed().toUInt());
        }
    }
    ~CompanionProcess() {
        process_.kill();
        process_.waitForFinished(10'000);
    }
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

void AndroidRunCpu(benchmark::State& state) {
    CompanionProcess app;
    if (app.port() == 0) {
        state.SkipWithError("the fake companion app did not start");
        return;
    }
    testing_support::FakeTools tools({"adb"});
    const QString serial = QStringLiteral("R58N123");
    tools.setAdbDevices({serial + " device usb:1-1 product:a52q model:Galaxy_A52 device:a52q transport_id:3"});
    tools.setOption("adb.forward.port", QByteArray::number(app.port()));
    Device device;
    device.id = serial;
    device.name = QStringLiteral("Bench Android");
    device.platform = DevicePlatform::android;
    device.osVersion = QStringLiteral("14");
    device.connection = QStringLiteral("adb");
    measure(state, [&](ProviderContainer& container, DesktopPlayback& player) {
        const route_core::GeoRoute& route = benchRoute();
        const QByteArray gpx = route_core::GpxWriter::track(route.name, route.points);
        const route_core::SavedRoute saved = testing_support::runTask(
            container.read(routeRepositoryProvider).save(gpx, QStringLiteral("walk.gpx"), route.name, route),
            std::chrono::seconds(120));
        testing_support::runTask(player.play(device, route, saved), std::chrono::seconds(120));
    });
}

// The anchor: the same loop with nothing playing, woken once a second by a timer that does
// nothing, as a player with a one-second tick is at the least.
void IdleLoopCpu(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QTimer tick;
        int ticks = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(std::chrono::seconds(1));
        measureLoop(state, seconds);
        state.counters["ticks"] = ticks;
    }
}

BENCHMARK(IdleLoopCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(IphoneRunCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(AndroidRunCpu)->Arg(60)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The child: the fake app playing on its own, its progress moving with the clock.
int runCompanionApp(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing_support::FakeCompanionApp phone;
    std::printf("%u\n", static_cast<unsigned>(phone.port()));
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, [&] {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        testing_support::FakeCompanionApp::Json body = testing_support::FakeCompanionApp::Json::object();
        body["status"] = "playing";
        body["cycle"] = 0;
        body["elapsedSeconds"] = elapsed;
        body["index"] = static_cast<int>(elapsed);
        phone.setState(body);
    });
    progress.start(std::chrono::milliseconds(250));
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == kCompanionFlag) return runCompanionApp(argc, argv);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
