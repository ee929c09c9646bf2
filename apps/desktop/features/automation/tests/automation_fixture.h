/*
 * Gives a test its own container, with storage in a temporary folder, a scheduler and clock that
 * the test moves by hand, and fake command-line tools. SetUp puts the overrides in before anything
 * is read from the container; a test then switches the control interface on with enable() and
 * sends it requests with call(), over the same port. controller(), player() and settings() read
 * from that container too, so a test can compare an HTTP answer with the state behind it.
 */
#pragma once

#include "features/automation/application/desktop_automation_controller.h"
#include "features/common/application/common_providers.h"
#include "features/common/application/monotonic_clock.h"
#include "features/common/application/provider_container.h"
#include "features/devices/application/devices_providers.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/core/json.h"
#include "foundation/loopback/control_client.h"
#include "foundation/storage/support_folder.h"
#include "testing/fake_tools.h"
#include "testing/free_port.h"
#include "testing/manual_scheduler.h"
#include "testing/recording_error_sink.h"
#include "testing/run_task.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "testing/scheduler_clock.h"
#include <memory>
#include <optional>

namespace vepra::automation_test {

// Lets every zero-time timer queued before this call run.
inline void runQueuedTimers() {
    bool fired = false;
    // This timer joins the queue behind the ones already waiting, so its firing shows that they
    // have had their turn.
    QTimer::singleShot(0, [&fired] { fired = true; });
    testing_support::waitUntil([&fired] { return fired; });
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a test can poll for one that is not written
    // yet.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed open ends this helper only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

using testing_support::freePort;
using testing_support::SchedulerClock;

// One run's container over a temporary support folder and the fake tools, with the control
// interface on a free port; requests go over real loopback HTTP.
class AutomationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(support_.isValid());
        // One number serves both sides: the port override below hands it to the application and
        // call() hands it to the client.
        port_ = freePort();
        ASSERT_NE(port_, 0);
        container_ = std::make_unique<ProviderContainer>();
        container_->override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support_.path()));
        });
        container_->overrideWithValue<Scheduler>(schedulerProvider, scheduler_);
        container_->overrideWithValue<MonotonicClock>(monotonicClockProvider, clock_);
        container_->override(desktopControlPortProvider,
                             [this](ProviderContainer&) { return std::make_unique<int>(port_); });
        container_->override(deviceWatcherProvider, [this](ProviderContainer&) {
            DeviceWatcherSettings quiet;
            quiet.usbmuxPath = QStringLiteral("/nonexistent/usbmuxd");
            quiet.findAdb = [] { return std::nullopt; };
            quiet.fallbackPeriod = std::chrono::hours(1000);
            return std::make_unique<DeviceWatcher>(scheduler_, quiet);
        });
        tools_.setOption("play.mode", "no-exit");
        tools_.setOption("play.seconds", "gate");
    }

    // Drops the container while the members its overrides draw on, such as support_ and
    // scheduler_, still exist.
    void TearDown() override { container_.reset(); }

    DesktopAutomationController& controller() { return container_->read(desktopAutomationControllerProvider); }
    DesktopPlayback& player() { return container_->read(desktopPlaybackProvider); }
    DesktopPlayerSettings& settings() { return container_->read(desktopPlayerSettingsProvider); }

    void enable(bool on = true) { testing_support::runTask(controller().setEnabled(on)); }

    foundation::ControlCallResult call(const QString& method, const QString& path,
                                       std::optional<foundation::Json> body = std::nullopt) {
        foundation::ControlClient client(port_, std::chrono::seconds(20));
        return testing_support::runTask(client.call(method, path, std::move(body)), std::chrono::seconds(30));
    }

    QString settingsPath() const { return support_.path() + QStringLiteral("/automation.json"); }

    QTemporaryDir support_;
    QTemporaryDir tmp_;
    // Members are built in the order they are declared: this one reads the path of tmp_, and
    // clock_ takes scheduler_, so each must stay below the one it uses.
    testing_support::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().toUtf8()};
    testing_support::FakeTools tools_{{"pymobiledevice3", "adb"}};
    testing_support::ScopedErrorSink errors_;
    testing_support::ManualScheduler scheduler_;
    SchedulerClock clock_{scheduler_};
    quint16 port_ = 0;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace vepra::automation_test
