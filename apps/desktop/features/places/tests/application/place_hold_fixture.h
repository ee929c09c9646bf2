#pragma once

// A container with the place hold and the player over the fake pymobiledevice3, a temporary
// support folder, a manual one-second tick, and Android links to a fake companion app.
#include "features/common/application/common_providers.h"
#include "features/common/application/monotonic_clock.h"
#include "features/common/application/provider_container.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/places_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "route_core/core/json.h"
#include "route_core/events/app_events.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_http_server.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>

namespace vepra {

using namespace std::chrono_literals;
using route_core::GeoPoint;
using testing_support::FakeTools;
using testing_support::processAlive;
using testing_support::runTask;
using testing_support::waitUntil;

inline const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E802E");
inline const QString kSerial = QStringLiteral("R58M41ABCDE");

inline GeoPoint at(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

inline Device iphone(const QString& version) {
    Device d;
    d.id = kUdid;
    d.name = QStringLiteral("Test iPhone");
    d.platform = DevicePlatform::ios;
    d.osVersion = version;
    d.connection = QStringLiteral("USB");
    d.state = DeviceState::ready;
    return d;
}

inline Device android() {
    Device d;
    d.id = kSerial;
    d.name = QStringLiteral("Pixel 7");
    d.platform = DevicePlatform::android;
    d.osVersion = QStringLiteral("14");
    d.connection = QStringLiteral("adb");
    d.state = DeviceState::ready;
    return d;
}

class SchedulerClock final : public MonotonicClock {
public:
    explicit SchedulerClock(testing_support::ManualScheduler& s) : s_(s) {}
    route_core::Micros now() const override { return std::chrono::duration_cast<route_core::Micros>(s_.now()); }

private:
    testing_support::ManualScheduler& s_;
};

class RecordingEvents final : public route_core::AppEventSink {
public:
    void log(route_core::AppEvent event, const QVariantMap&) override { events.append(route_core::appEventName(event)); }
    QStringList events;
};

// Links to the fake companion app's port; what a real driver does with adb is not needed here.
class FakeAndroidLinks final : public AndroidPlaceLinks {
public:
    explicit FakeAndroidLinks(quint16 port) : port_(port) {}
    QCoro::Task<std::shared_ptr<AndroidPlaceLink>> connect(Device device) override {
        ++connects;
        if (refusal) throw AndroidPlaceLinkException(*refusal);
        co_return std::make_shared<AndroidPlaceLink>(AndroidPlaceLink{device, route_core::ControlClient(port_)});
    }
    QCoro::Task<void> disconnect(std::shared_ptr<AndroidPlaceLink>) override {
        ++disconnects;
        co_return;
    }
    int open() const { return connects - disconnects; }

    int connects = 0;
    int disconnects = 0;
    std::optional<QString> refusal;

private:
    quint16 port_;
};

class PlaceHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        route_core::AppEvents::setSink(events_);
        container_.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<route_core::PathGetter>(route_core::fixedPath(support_.path()));
        });
        container_.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container_.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        container_.overrideWithValue<AndroidPlaceLinks>(androidPlaceLinksProvider, links_);
        bindPlaceHold(container_);
        tools_.setOption("play.mode", "no-exit");
        tools_.setOption("play.seconds", "gate");
        phone_.answer(FakeReply::json(200, R"({"ok":true})"));
    }
    void TearDown() override { route_core::AppEvents::setSink(nullptr); }

    using FakeReply = testing_support::FakeReply;

    DesktopPlaceHold& hold() { return container_.read(desktopPlaceHoldProvider); }
    DesktopPlayback& player() { return container_.read(desktopPlaybackProvider); }
    Places& places() { return container_.read(placesProvider); }

    std::optional<QString> holdAt(const Device& device, const GeoPoint& point,
                                  std::optional<QString> name = std::nullopt) {
        return runTask(hold().hold(device, point, std::move(name)));
    }

    // Waits until the fake has logged `n` calls with the verb (the log is written once it runs).
    QList<QStringList> pmd3Calls(const QString& verb, int n) {
        waitUntil([&] { return pmd3Calls(verb).size() >= n; }, 5s);
        return pmd3Calls(verb);
    }

    QList<QStringList> pmd3Calls(const QString& verb = {}) {
        QList<QStringList> found;
        for (const QStringList& call : tools_.calls("pymobiledevice3")) {
            if (verb.isEmpty() || call.contains(verb)) found << call;
        }
        return found;
    }

    // The pid of the helper child of the set process that holds the position now.
    std::optional<qint64> setChild() {
        std::optional<qint64> pid;
        waitUntil([&] { return (pid = tools_.hangingChild("pymobiledevice3")) && processAlive(*pid); }, 5s);
        return pid;
    }

    // The place requests the companion app got, as JSON.
    std::vector<route_core::Json> placeBodies() {
        std::vector<route_core::Json> out;
        for (const auto& r : phone_.requests()) {
            if (r.path == "/place") out.push_back(route_core::decodeJson(r.body));
        }
        return out;
    }

    QTemporaryDir support_;
    QTemporaryDir tmp_;
    testing_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().toUtf8()};
    FakeTools tools_{{"pymobiledevice3"}};
    testing_support::ScopedErrorSink errors_;
    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
    testing_support::ManualScheduler scheduler_;
    SchedulerClock clock_{scheduler_};
    testing_support::FakeHttpServer phone_;
    FakeAndroidLinks links_{phone_.port()};
    ProviderContainer container_;
};

}  // namespace vepra
