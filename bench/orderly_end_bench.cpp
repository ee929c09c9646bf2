// How long the program's end takes to give an iOS 17.4+ iPhone its real location back while a
// route plays on it: through the whole application, with the fake helper answering each request
// after 50 ms (the run plays over the helper), and, for comparison, with the fake pymobiledevice3
// whose every command takes 1.7 s before it reaches the phone (what the real 11.45 CLI needs with
// --userspace). The time is the orderly end's own, from its start until the phone was told.
// Goal: under 500 ms with the helper.
//
//     QT_QPA_PLATFORM=offscreen build-release/bench/orderly_end_bench
#include "app/root/orderly_end.h"
#include "features/devices/application/devices_providers.h"
#include "features/phone/application/phone_sessions.h"
#include "features/playback/application/desktop_playback.h"
#include "route_core/geo/geodesy.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace vepra;

const QString kBenchUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");

void orderlyEnd(benchmark::State& state, bool helper) {
    for (auto _ : state) {
        QString helperPath;
        testing_support::AppHarness::Options o;
        o.languageFile = R"({"language":"en"})";
        o.configure = [&helperPath](ProviderContainer& c) {
            c.override(helperLauncherProvider, [&helperPath](ProviderContainer&) {
                return std::make_unique<HelperLauncher>([&helperPath]() -> std::optional<ToolCommand> {
                    if (helperPath.isEmpty()) return std::nullopt;
                    return ToolCommand{helperPath, {}};
                });
            });
        };
        testing_support::AppHarness h(o);
        if (helper) helperPath = h.tools().install("vepra_location");
        h.tools().setOption("helper.delay", "0.05");
        h.tools().setOption("clear.delay", "1.7");
        h.tools().setOption("play.mode", "no-exit");
        h.tools().setOption("play.seconds", "gate");
        h.tools().setUsbmuxList(
            QStringLiteral(
                R"([{"ConnectionType": "USB", "DeviceName": "Bench iPhone", "UniqueDeviceID": "%1", "ProductVersion": "17.5"}])")
                .arg(kBenchUdid)
                .toUtf8());
        if (!h.start()) {
            state.SkipWithError("the application did not start");
            return;
        }
        std::optional<Device> iphone;
        testing_support::waitUntil([&] {
            if (const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull()) {
                for (const Device& d : *list) {
                    if (d.id == kBenchUdid && d.state == DeviceState::ready) iphone = d;
                }
            }
            return iphone.has_value();
        });
        if (!iphone) {
            state.SkipWithError("the iPhone was not listed");
            return;
        }
        route_core::GeoPoint start;
        start.lat = 52.37;
        start.lng = 4.89;
        route_core::GeoRoute route;
        route.name = QStringLiteral("Canal walk");
        route.points = {start, route_core::destination(start, 0, 900)};
        DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
        testing_support::runTask(player.play(*iphone, route, std::nullopt));
        if (player.state().status != DesktopPlaybackStatus::playing) {
            const std::string why = player.state().error.value_or(QStringLiteral("not playing")).toStdString();
            state.SkipWithError(why.c_str());
            return;
        }
        const OrderlyEnd::Outcome outcome = OrderlyEnd(h.container()).finish();
        state.SetIterationTime(std::chrono::duration<double>(outcome.took).count());
        state.counters["end_ms"] = static_cast<double>(outcome.took.count());
        state.counters["told"] = outcome.told ? 1 : 0;
    }
}

void BM_OrderlyEndHelper(benchmark::State& state) { orderlyEnd(state, true); }
void BM_OrderlyEndCli(benchmark::State& state) { orderlyEnd(state, false); }

}  // namespace

BENCHMARK(BM_OrderlyEndHelper)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OrderlyEndCli)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
