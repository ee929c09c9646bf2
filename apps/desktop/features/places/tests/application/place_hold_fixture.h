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
#include "foundation/core/json.h"
#include "foundation/events/app_events.h"
#include "route_core/geo/geodesy.h"
#include "testing/fake_http_server.h"
#include "testing/fake_tools.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testing/scheduler_clock.h"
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

using testing_support::SchedulerClock;

class RecordingEvents final : public foundation::AppEventSink {
public:
    void log(foundation::AppEvent event, const QVariantMap&) override {
        events.append(foundation::appEventName(event));
    }
    QStringList events;
};

class PlaceHoldTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::AppEvents::setSink(events_);
        container_.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
        container_.overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container_.overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        // The fake adb forwards to a fake companion app that records every request.
        tools_.setAdbDevices({kSerial + " device usb:1-1 product:panther model:Pixel_7 device:panther transport_id:2"});
        tools_.setOption("adb.forward.port", QByteArray::number(phone_.port()));
        tools_.setOption("play.mode", "no-exit");
        tools_.setOption("play.seconds", "gate");
        phone_.answer(FakeReply::json(200, R"({"ok":true})"));
    }
    void TearDown() override { foundation::AppEvents::setSink(nullptr); }

    using FakeReply = testing_support::FakeReply;

    DesktopPlaceHold& hold() { return container_.read(desktopPlaceHoldProvider); }
    DesktopPlayback& player() { return container_.read(desktopPlaybackProvider); }
    Places& places() { return container_.read(placesProvider); }

    std::optional<QString> holdAt(const Device& device, const GeoPoint& point,
                                  std::optional<QString> name = std::nullopt) {
        return runTask(hold().hold(device, point, std::move(name)));
    }

    // Holds a place on the Android phone, which then answers each request only after `delay`.
    void holdOnASlowAndroidPhone(std::chrono::milliseconds delay) {
        phone_.answer(FakeReply::json(200, R"({"ok":true})"));
        ASSERT_EQ(holdAt(android(), at(52.0, 4.0)), std::nullopt);
        FakeReply slow = FakeReply::json(200, R"({"ok":true})");
        slow.headersAfter = delay;
        phone_.answer(slow);
        phone_.clear();
    }

    // A move of `place` that counts itself in `done` once it is over.
    static QCoro::Task<void> countedMove(DesktopPlaceHold& place, double bearing, int& done) {
        auto moving = place.move(bearing, 10, 2.8);
        co_await std::move(moving);
        ++done;
    }

    // Waits until the fake has logged `n` calls with the verb (the log is written once it runs).
    QList<QStringList> pmd3Calls(const QString& verb, int n) {
        waitUntil([&] { return pmd3Calls(verb).size() >= n; });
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
        waitUntil([&] { return (pid = tools_.hangingChild("pymobiledevice3")) && processAlive(*pid); });
        return pid;
    }

    // Forwards made to the companion app less those removed again.
    int forwardsOpen() {
        int n = 0;
        for (const QStringList& call : tools_.calls("adb")) {
            if (call.contains("forward")) n += call.contains("--remove") ? -1 : 1;
        }
        return n;
    }
    // Waits for the removals that run in the background.
    int forwardsOpenSettled() {
        waitUntil([&] { return forwardsOpen() == 0; });
        return forwardsOpen();
    }

    // The place requests the companion app got, as JSON.
    std::vector<foundation::Json> placeBodies() {
        std::vector<foundation::Json> out;
        for (const auto& r : phone_.requests()) {
            if (r.path == "/place") out.push_back(foundation::decodeJson(r.body));
        }
        return out;
    }

    QTemporaryDir support_;
    QTemporaryDir tmp_;
    testing_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().toUtf8()};
    FakeTools tools_{{"pymobiledevice3", "adb"}};
    testing_support::ScopedErrorSink errors_;
    std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
    testing_support::ManualScheduler scheduler_;
    SchedulerClock clock_{scheduler_};
    // The companion app at the local end of the forward.
    testing_support::FakeHttpServer phone_;
    ProviderContainer container_;
};

}  // namespace vepra
