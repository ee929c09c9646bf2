// Windows: a tool runs in a job object of its own, so ending it, or the application dying, ends
// everything it started (this program plays each part itself: the application, the tool and the
// tool's own child); adb's server alone leaves the job.
#include "features/toolchain/data/process_runner.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>

namespace vepra {
namespace {

using testing_support::processAlive;
using testing_support::runTask;
using testing_support::waitUntil;

const char* kRole = "VEPRA_WINDOWS_TREE_ROLE";

// This program again with one helper case, playing `role`.
QStringList helperArguments(const char* helper) {
    return {QStringLiteral("--gtest_filter=WindowsTreeHelper.") + QLatin1String(helper),
            QStringLiteral("--gtest_brief=1")};
}

// Reads "pids <a> <b>" from what a helper prints.
QList<qint64> pidsIn(const QByteArray& out) {
    QList<qint64> pids;
    for (const QByteArray& line : out.split('\n')) {
        if (!line.startsWith("pids ")) continue;
        pids.clear();
        for (const QByteArray& p : line.mid(5).trimmed().split(' ')) pids << p.toLongLong();
    }
    return pids;
}

// Starts this program as one of the helpers below, outside any runner.
void startHelper(QProcess& process, const char* role, const char* helper) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRole), QString::fromLatin1(role));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), helperArguments(helper));
}

// The tool: starts a child of its own (outside any runner, as a tool's helper would be), says
// both ids and waits to be ended.
TEST(WindowsTreeHelper, Tool) {
    if (qEnvironmentVariable(kRole) != QLatin1String("tool")) GTEST_SKIP() << "started by the cases below";
    QProcess child;
    startHelper(child, "sleeper", "Sleeper");
    ASSERT_TRUE(child.waitForStarted(60000));
    const QByteArray line = "pids " + QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                            QByteArray::number(child.processId()) + '\n';
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
    waitUntil([] { return false; }, std::chrono::hours(1));
}

TEST(WindowsTreeHelper, Sleeper) {
    if (qEnvironmentVariable(kRole) != QLatin1String("sleeper")) GTEST_SKIP() << "started by the tool";
    waitUntil([] { return false; }, std::chrono::hours(1));
}

// The application: runs the tool through the process runner, says the tool's ids, waits.
TEST(WindowsTreeHelper, Application) {
    if (qEnvironmentVariable(kRole) != QLatin1String("application")) GTEST_SKIP() << "started by the cases below";
    qputenv(kRole, "tool");
    SystemProcessRunner runner;
    auto tool = runTask(runner.start(QCoreApplication::applicationFilePath(), helperArguments("Tool")));
    QByteArray out;
    QObject::connect(tool.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    ASSERT_TRUE(waitUntil([&] { return pidsIn(out).size() == 2; })) << out.toStdString();
    std::fputs(out.constData(), stdout);
    std::fflush(stdout);
    waitUntil([] { return false; }, std::chrono::hours(1));
}

TEST(WindowsProcessTree, KillingAToolEndsWhatItStarted) {
    qputenv(kRole, "tool");
    SystemProcessRunner runner;
    auto tool = runTask(runner.start(QCoreApplication::applicationFilePath(), helperArguments("Tool")));
    qunsetenv(kRole);
    QByteArray out;
    QObject::connect(tool.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    ASSERT_TRUE(waitUntil([&] { return pidsIn(out).size() == 2; })) << out.toStdString();
    const QList<qint64> pids = pidsIn(out);
    EXPECT_EQ(pids[0], tool->pid());
    ASSERT_TRUE(processAlive(pids[0]));
    ASSERT_TRUE(processAlive(pids[1]));
    tool->kill();
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pids[0]); })) << "the tool";
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pids[1]); })) << "the tool's own child";
    EXPECT_EQ(runTask(tool->waitForExit()), -1);
}

TEST(WindowsProcessTree, ATreeEndsWithItsRunningProcess) {
    qputenv(kRole, "tool");
    QList<qint64> pids;
    {
        SystemProcessRunner runner;
        auto tool = runTask(runner.start(QCoreApplication::applicationFilePath(), helperArguments("Tool")));
        qunsetenv(kRole);
        QByteArray out;
        QObject::connect(tool.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
        ASSERT_TRUE(waitUntil([&] { return pidsIn(out).size() == 2; })) << out.toStdString();
        pids = pidsIn(out);
    }
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pids[0]) && !processAlive(pids[1]); }));
}

TEST(WindowsProcessTree, ToolsDieWithAKilledApplication) {
    QProcess application;
    startHelper(application, "application", "Application");
    ASSERT_TRUE(application.waitForStarted(60000));
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        out += application.readAllStandardOutput();
        return pidsIn(out).size() == 2;
    })) << out.toStdString()
        << application.readAllStandardError().toStdString();
    const QList<qint64> pids = pidsIn(out);
    ASSERT_TRUE(processAlive(pids[0]));
    ASSERT_TRUE(processAlive(pids[1]));
    // TerminateProcess: the application gets no chance to end anything itself; its job's last
    // handle closes with it.
    application.kill();
    ASSERT_TRUE(application.waitForFinished(60000));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pids[0]); })) << "the tool outlived the application";
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pids[1]); })) << "its child outlived the application";
}

// adb's client starts the adb server, as a child of its own, when it finds none running, and that
// server serves every later call: it must outlive the call that started it, and that call's job.

// The stand-in adb (testing/fake_tools/adb_windows.cpp) alone in a folder of the test's own,
// under a name of the test's choosing, with a free port; its servers end with this.
class AdbFolder {
public:
    explicit AdbFolder(const QString& name) {
        QString built = QStringLiteral(VEPRA_FAKE_ADB);
        // Cross-built and run under wine: the build folder is on wine's Z: drive.
        if (built.startsWith(QLatin1Char('/'))) built.prepend(QStringLiteral("Z:"));
        program_ = dir_.filePath(name);
        copied_ = QFile::copy(built, program_);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        QFile port(dir_.filePath(QStringLiteral("adb.port")));
        copied_ = copied_ && port.open(QIODevice::WriteOnly) && port.write(QByteArray::number(probe.serverPort())) > 0;
    }
    ~AdbFolder() {
        // Running servers keep their program open, and the folder could not go; a call still
        // running could start one more.
        release();
        for (const qint64 pid : pidsOf("devices") + pidsOf("start-server")) {
            waitUntil([pid] { return !processAlive(pid); });
        }
        for (const qint64 pid : pidsOf("server")) {
            HANDLE server = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
            if (!server) continue;
            TerminateProcess(server, 0);
            CloseHandle(server);
            waitUntil([pid] { return !processAlive(pid); });
        }
    }
    AdbFolder(const AdbFolder&) = delete;
    AdbFolder& operator=(const AdbFolder&) = delete;

    bool ready() const { return copied_; }
    // Holds "start-server" back before it looks for a server, until released.
    bool hold() const {
        QFile gate(dir_.filePath(QStringLiteral("adb.hold")));
        return gate.open(QIODevice::WriteOnly);
    }
    void release() const { QFile::remove(dir_.filePath(QStringLiteral("adb.hold"))); }
    const QString& program() const { return program_; }
    // The processes that logged as `what` (a call, or "server" for each server that took the
    // port), in order.
    QList<qint64> pidsOf(const QByteArray& what) const {
        QFile log(dir_.filePath(QStringLiteral("adb.log")));
        QList<qint64> pids;
        if (!log.open(QIODevice::ReadOnly)) return pids;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.size() == 2 && words[0] == what) pids << words[1].toLongLong();
        }
        return pids;
    }

private:
    QTemporaryDir dir_;
    QString program_;
    bool copied_ = false;
};

// One call, through a runner of its own, which ends with it.
ProcessResult listDevices(const QString& adb) {
    SystemProcessRunner runner;
    auto call = runTask(runner.start(adb, {QStringLiteral("devices")}));
    QByteArray out;
    QObject::connect(call.get(), &RunningProcess::standardOutput, [&](const QByteArray& d) { out += d; });
    QByteArray err;
    QObject::connect(call.get(), &RunningProcess::standardError, [&](const QByteArray& d) { err += d; });
    const int code = runTask(call->waitForExit());
    return {code, QString::fromUtf8(out), QString::fromUtf8(err)};
}

TEST(WindowsAdbServer, AServerAnAdbCallStartsOutlivesTheCallAndServesTheNext) {
    const struct {
        const char* what;
        bool callStartsIt;
    } cases[] = {
        {"the runner's own start beside the first call, or the call", false},
        // In the call's job, which lets it go.
        {"the call, while the runner's own start waits", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AdbFolder adb(QStringLiteral("adb.exe"));
        ASSERT_TRUE(adb.ready());
        if (c.callStartsIt) {
            ASSERT_TRUE(adb.hold());
        }
        const ProcessResult first = listDevices(adb.program());
        ASSERT_EQ(first.exitCode, 0) << first.stderrText.toStdString();
        EXPECT_TRUE(first.stdoutText.startsWith(QLatin1String("List of devices attached")))
            << first.stdoutText.toStdString();
        if (c.callStartsIt) {
            EXPECT_EQ(adb.pidsOf("launched"), adb.pidsOf("devices"));
        }
        // The runner also starts the server on its own, beside the call; that start ends before
        // the server is looked at.
        ASSERT_TRUE(waitUntil([&] { return adb.pidsOf("start-server").size() == 1; }))
            << "the server was not started on its own";
        adb.release();
        const qint64 starter = adb.pidsOf("start-server").first();
        ASSERT_TRUE(waitUntil([&] { return !processAlive(starter); }));
        const QList<qint64> servers = adb.pidsOf("server");
        ASSERT_EQ(servers.size(), 1) << "the first server ended, and the runner's own start started another";
        // The call, its job and its runner are gone; a later call finds the same server.
        const ProcessResult next = listDevices(adb.program());
        EXPECT_EQ(next.exitCode, 0) << next.stderrText.toStdString();
        EXPECT_EQ(adb.pidsOf("server"), servers) << "the next call started a server again";
        EXPECT_EQ(adb.pidsOf("start-server").size(), 1) << "once per adb";
        EXPECT_TRUE(processAlive(servers.first())) << "the server ended with a call";
    }
}

// The same client under another name is any tool, and what a tool starts ends with its call:
// the case above would see a server that ended with its call.
TEST(WindowsAdbServer, AServerAnotherToolStartsEndsWithItsCall) {
    AdbFolder tool(QStringLiteral("other.exe"));
    ASSERT_TRUE(tool.ready());
    const ProcessResult call = listDevices(tool.program());
    ASSERT_EQ(call.exitCode, 0) << call.stderrText.toStdString();
    EXPECT_TRUE(tool.pidsOf("start-server").isEmpty());
    const QList<qint64> servers = tool.pidsOf("server");
    ASSERT_EQ(servers.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(servers.first()); })) << "the tool's child outlived its call";
}

}  // namespace
}  // namespace vepra

#endif
