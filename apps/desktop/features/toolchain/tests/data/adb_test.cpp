#include "features/toolchain/data/adb.h"
#include "features/toolchain/data/process_runner.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::runTask;

// Nothing is started here: each row compares a built list with the exact words and order adb
// expects. A device serial follows "-s" ahead of the subcommand, as adb takes it for a global
// option.
TEST(Adb, ArgumentLists) {
    struct Case {
        QStringList actual;
        QStringList expected;
    } cases[] = {
        {Adb::version(), {"version"}},
        {Adb::devices(), {"devices", "-l"}},
        {Adb::androidVersion("R58N123"), {"-s", "R58N123", "shell", "getprop", "ro.build.version.release"}},
        {Adb::listPackages("192.168.1.5:5555", "app.vepra.companion"),
         {"-s", "192.168.1.5:5555", "shell", "pm", "list", "packages", "app.vepra.companion"}},
        {Adb::forward("R58N123"), {"-s", "R58N123", "forward", "tcp:0", "tcp:8765"}},
        {Adb::removeForward("R58N123", 41235), {"-s", "R58N123", "forward", "--remove", "tcp:41235"}},
        {Adb::startActivity("R58N123", "app.vepra.companion/.MainActivity"),
         {"-s", "R58N123", "shell", "am", "start", "-n", "app.vepra.companion/.MainActivity"}},
        {Adb::broadcastEnable("R58N123", "app.vepra.companion.API"),
         {"-s", "R58N123", "shell", "am", "broadcast", "-a", "app.vepra.companion.API", "--ez", "enabled", "true"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
    // Bad input has to throw while the list is built, before any process exists. "adb shell" joins
    // its words into one line for the device's shell, so "a;reboot" would be read there as two
    // commands.
    EXPECT_THROW(Adb::forward("R58 N123"), foundation::ArgumentError);
    EXPECT_THROW(Adb::androidVersion("x&y"), foundation::ArgumentError);
    EXPECT_THROW(Adb::listPackages("R58N123", "a;reboot"), foundation::ArgumentError);
    // Port 0 means "pick a free one" only when a forward is made; removing needs the port that was
    // picked, so 0 is out of range here.
    EXPECT_THROW(Adb::removeForward("R58N123", 0), foundation::RangeError);
}

// Every use of adb the application makes, against the fake, as the real client answers.
TEST(Adb, TheFakeAnswersEachUseAsAdbDoes) {
    testing_support::FakeTools fake({"adb"});
    fake.setAdbDevices({"R58N123                device usb:1-1 product:a52 model:Galaxy_A52 device:a52q transport_id:3"});
    fake.setAdbPackages("R58N123", {"com.android.chrome", "app.vepra.companion"});
    fake.setOption("adb.release.R58N123", "13");
    SystemProcessRunner runner;
    const QString adb = fake.toolPath("adb");
    // Every call below goes through this lambda, so the number of uses of run is also the number
    // of calls the fake has to log.
    auto run = [&](const QStringList& args) { return runTask(runner.run(adb, args)); };

    EXPECT_TRUE(run(Adb::version()).stdoutText.startsWith("Android Debug Bridge version 1.0.41\n"));
    EXPECT_EQ(run(Adb::devices()).stdoutText,
              "List of devices attached\n"
              "R58N123                device usb:1-1 product:a52 model:Galaxy_A52 device:a52q transport_id:3\n\n");
    EXPECT_EQ(run(Adb::androidVersion("R58N123")).stdoutText, "13\n");
    EXPECT_EQ(run(Adb::listPackages("R58N123", "app.vepra.companion")).stdoutText, "package:app.vepra.companion\n");
    // A name that matches neither of the two packages set above gives empty output.
    EXPECT_EQ(run(Adb::listPackages("R58N123", "org.other")).stdoutText, "");
    // With "tcp:0" the chosen port is known only from standard output, here 41235 and a newline;
    // the removal further down names that same port.
    const ProcessResult forward = run(Adb::forward("R58N123"));
    EXPECT_EQ(forward, (ProcessResult{0, "41235\n", ""}));
    EXPECT_EQ(run(Adb::startActivity("R58N123", "app.vepra.companion/.MainActivity")).exitCode, 0);
    EXPECT_TRUE(run(Adb::broadcastEnable("R58N123", "app.vepra.companion.API")).stdoutText.contains("\"listening\":true"));
    // Options can change between calls: the same broadcast that just reported a listener now
    // leaves the word out.
    fake.setOption("adb.companion.listening", "false");
    EXPECT_FALSE(run(Adb::broadcastEnable("R58N123", "app.vepra.companion.API")).stdoutText.contains("listening"));
    EXPECT_EQ(run(Adb::removeForward("R58N123", 41235)).exitCode, 0);
    // OTHER was never given to setAdbDevices, so the call ends with exit code 1 and the reason on
    // standard error.
    const ProcessResult gone = run(Adb::forward("OTHER"));
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.stderrText, "adb: error: device 'OTHER' not found\n");
    // Eleven runs from version to the failed forward, the failed one included; adding a call above
    // means raising this number.
    EXPECT_EQ(fake.calls("adb").size(), 11);
}

TEST(Pmd3Fake, TunnelServiceAndVersion) {
    testing_support::FakeTools fake({"pymobiledevice3"});
    // Binding to port 0 lets the system choose a free port. The probe must be closed again before
    // the service starts, or the service could not take that port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    fake.setOption("tunneld.port", QByteArray::number(port));
    SystemProcessRunner runner;
    const QString tool = fake.toolPath("pymobiledevice3");
#ifdef Q_OS_WIN
    // Windows has no daemonizing: the service runs in the foreground, as the application starts it there.
    auto service = runTask(runner.start(tool, {"remote", "tunneld"}));
    // start returns while the service is still coming up, so its pid has to be waited for.
    ASSERT_TRUE(testing_support::waitUntil([&] { return fake.tunnelServicePid().has_value(); }));
    EXPECT_EQ(*fake.tunnelServicePid(), service->pid());
#else
    // Daemonized, the service outlives the call that started it.
    EXPECT_EQ(runTask(runner.run(tool, {"remote", "tunneld", "-d"})).exitCode, 0);
    // No wait is needed: the pid must already be known when the daemonizing call has returned.
    ASSERT_TRUE(fake.tunnelServicePid().has_value());
#endif
    EXPECT_TRUE(testing_support::processAlive(*fake.tunnelServicePid()));
    EXPECT_EQ(runTask(runner.run(tool, {"version"})).stdoutText, "4.14.6\n");
    // A usage error: exit 2, the bad option named in the tool's error box.
    const ProcessResult wrong = runTask(runner.run(tool, {"developer", "simulate-location", "clear", "--bogus", "x"}));
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.stderrText.contains("No such option: --bogus")) << wrong.stderrText.toStdString();
    EXPECT_TRUE(wrong.stderrText.startsWith("Usage: pymobiledevice3 developer simulate-location clear"));
    // Every command takes the device options; a phone the service has no tunnel to fails later.
    const ProcessResult unlisted =
        runTask(runner.run(tool, {"developer", "simulate-location", "clear", "--tunnel", "AAAA-1"}));
    EXPECT_EQ(unlisted.exitCode, 1);
    EXPECT_TRUE(unlisted.stderrText.contains("ERROR Device is not connected.")) << unlisted.stderrText.toStdString();
#ifdef Q_OS_WIN
    // The foreground service would not end by itself, so it is killed and its exit awaited before
    // the test leaves.
    service->kill();
    runTask(service->waitForExit());
#endif
}

}  // namespace
}  // namespace vepra
