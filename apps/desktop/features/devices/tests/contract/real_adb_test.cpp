/*
 * Runs the watcher and the scanner against an installed adb instead of a fake one. The test starts
 * its own server, waits for the watcher to report a change, then reads the device list both
 * directly and through the scanner. The environment has to be set before any of these start, since
 * it carries the port they share.
 */
#include "features/common/data/scheduler.h"
#include "features/devices/data/device_scanner.h"
#include "features/devices/data/device_watcher.h"
#include "testing/fake_tools.h"
#include "testing/free_port.h"
#include "testing/run_task.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::freePort;
using testing_support::runTask;
using testing_support::waitUntil;

// Debian's adb, with its server on a private port and a private home; this program's only test,
// so the runner's environment is made here, with both in it.
TEST(RealAdb, WatcherConnectsToARealServerAndTheListingParsesWithNoPhone) {
    const auto adb = which("adb");
    if (!adb) GTEST_SKIP() << "adb is not installed (scripts/setup.sh installs it)";
    QTemporaryDir home;
    const quint16 port = freePort();
    testing_support::ScopedEnv homeEnv("HOME", home.path().toUtf8());
    testing_support::ScopedEnv portEnv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
    // Stops here if the port did not reach the runner: the listing below passes no -P and would
    // ask another server.
    ASSERT_EQ(SystemProcessRunner::environment().value("ANDROID_ADB_SERVER_PORT"), QString::number(port));

    SystemProcessRunner runner;
    // With nodaemon the server stays in the started process, so the pid and kill below reach the
    // server itself.
    auto server = runTask(runner.start(*adb, {"-P", QString::number(port), "nodaemon", "server"}));

    QtScheduler scheduler;
    DeviceWatcherSettings settings = DeviceWatcherSettings::fromEnvironment();
    // With no socket at this path, only adb can cause the change awaited below.
    settings.usbmuxPath = "/nonexistent/usbmuxd";
    settings.reconnectWait = std::chrono::milliseconds(100);
    DeviceWatcher watcher(scheduler, settings);
    auto watch = watcher.changes();
    ASSERT_TRUE(watch->watchingAdb());
    QSignalSpy changed(watch.get(), &DeviceWatch::changed);
    // The server answers the request with OKAY and the (empty) device list.
    EXPECT_TRUE(waitUntil([&] { return changed.count() > 0; }));

    const ProcessResult listing = runTask(runner.run(*adb, {"devices", "-l"}, testing_support::kPatience));
    EXPECT_EQ(listing.exitCode, 0);
    EXPECT_TRUE(listing.stdoutText.startsWith("List of devices attached")) << listing.stdoutText.toStdString();
    EXPECT_TRUE(DeviceScanner::parseAdbDevices(listing.stdoutText).isEmpty());

    DeviceScanner scanner(runner);
    // iPhones may be attached to the machine, so only Android entries are ruled out.
    for (const Device& d : runTask(scanner.scan())) EXPECT_NE(d.platform, DevicePlatform::android);

    watch.reset();
    const qint64 pid = server->pid();
    server->kill();
    EXPECT_EQ(runTask(server->waitForExit()), -1);
    EXPECT_TRUE(waitUntil([&] { return !testing_support::processAlive(pid); }));
}

}  // namespace
}  // namespace vepra
