// How closely an iOS 17.4 iPhone follows the joystick: a 6-second push held to the east, through
// the place hold and the phone's session, with the fake helper answering each request after
// 50 ms and, for comparison, the fake pymobiledevice3 whose every set takes 1.7 s to reach the
// phone (what the real 11.45 CLI needs before it talks to the phone with --userspace). The
// counters: for every step of the stick, how long after the step the phone had that point (the
// worst and the mean, of the steps that reached it at all), the share of steps that reached it,
// how long after the release the phone had the last point, and how long an orderly end's clear
// took after that.
#include "features/common/application/common_providers.h"
#include "features/common/application/provider_container.h"
#include "features/phone/application/phone_sessions.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/place_joystick.h"
#include "foundation/core/number_text.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using namespace vepra;

const QString kBenchUdid = QStringLiteral("00008030-001A2B3C4D5E802E");

Device benchIphone() {
    Device d;
    d.id = kBenchUdid;
    d.name = QStringLiteral("Bench iPhone");
    d.platform = DevicePlatform::ios;
    d.osVersion = QStringLiteral("17.4");
    d.connection = QStringLiteral("USB");
    d.state = DeviceState::ready;
    return d;
}

// The points the phone was given, each longitude's text with when it arrived.
using Arrivals = QHash<QString, qint64>;

void reach(benchmark::State& state, bool helper) {
    for (auto _ : state) {
        QTemporaryDir support;
        testing_support::FakeTools tools({"pymobiledevice3", "adb"});
        ProviderContainer container;
        container.override(supportFolderProvider, [&](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support.path()));
        });
        const QString helperPath = helper ? tools.install("vepra_location") : QString();
        container.override(helperLauncherProvider, [helperPath](ProviderContainer&) {
            return std::make_unique<HelperLauncher>([helperPath]() -> std::optional<ToolCommand> {
                if (helperPath.isEmpty()) return std::nullopt;
                return ToolCommand{helperPath, {}};
            });
        });
        tools.setOption("helper.delay", "0.05");
        tools.setOption("set.delay", "1.7");
        DesktopPlaceHold& hold = container.read(desktopPlaceHoldProvider);

        route_core::GeoPoint start;
        start.lat = 52.0;
        start.lng = 4.0;
        const auto held = testing_support::runTask(hold.hold(benchIphone(), start));
        if (held) {
            const std::string why = held->toStdString();
            state.SkipWithError(why.c_str());
            return;
        }

        // When each step of the stick moved the held point.
        QList<std::pair<QString, qint64>> steps;
        QObject::connect(&hold, &Notifier::changed, [&] {
            if (hold.state()) {
                steps.append({foundation::numberText(hold.state()->point.lng), QDateTime::currentMSecsSinceEpoch()});
            }
        });
        QtScheduler realTime;
        qint64 releasedAt = 0;
        QString last;
        {
            PlaceJoystick stick(hold, realTime, [] { return 18.0; });
            stick.changed(JoystickValue{90, 1});
            QElapsedTimer gesture;
            gesture.start();
            testing_support::waitUntil([&] { return gesture.elapsed() >= 6000; }, std::chrono::seconds(7));
            stick.changed(std::nullopt);
            releasedAt = QDateTime::currentMSecsSinceEpoch();
            last = foundation::numberText(hold.state()->point.lng);
        }
        const auto arrivals = [&] {
            Arrivals given;
            if (helper) {
                for (const auto& r : tools.helperTold(kBenchUdid)) {
                    if (r.words.size() == 3 && r.words[0] == QLatin1String("set"))
                        given.insert(r.words[2], r.msecsSinceEpoch);
                }
            } else {
                for (const auto& r : tools.setsGiven(kBenchUdid)) given.insert(r.lng, r.msecsSinceEpoch);
            }
            return given;
        };
        testing_support::waitUntil([&] { return arrivals().contains(last); });
        const Arrivals given = arrivals();

        qint64 worst = 0;
        qint64 total = 0;
        int reached = 0;
        for (const auto& [lng, at] : steps) {
            if (!given.contains(lng)) continue;
            const qint64 lag = given.value(lng) - at;
            worst = std::max(worst, lag);
            total += lag;
            ++reached;
        }
        QElapsedTimer clearing;
        clearing.start();
        testing_support::runTask(hold.stop());
        const qint64 clearMs = clearing.elapsed();

        state.counters["steps"] = static_cast<double>(steps.size());
        state.counters["reached_share"] = steps.isEmpty() ? 0.0 : static_cast<double>(reached) / steps.size();
        state.counters["worst_step_ms"] = static_cast<double>(worst);
        state.counters["mean_step_ms"] = reached ? static_cast<double>(total) / reached : 0.0;
        // Zero when the phone had the last point before the stick was let go.
        state.counters["last_after_release_ms"] =
            static_cast<double>(std::max<qint64>(0, given.value(last, releasedAt) - releasedAt));
        state.counters["clear_ms"] = static_cast<double>(clearMs);
    }
}

void BM_JoystickReachHelper(benchmark::State& state) { reach(state, true); }
void BM_JoystickReachCli(benchmark::State& state) { reach(state, false); }

BENCHMARK(BM_JoystickReachHelper)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JoystickReachCli)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
