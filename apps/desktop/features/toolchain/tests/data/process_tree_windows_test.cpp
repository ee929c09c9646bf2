// Windows: a tool runs in a job object of its own, so ending it, or the application dying, ends
// everything it started. This program plays each part itself: the application, the tool and the
// tool's own child.
#include "features/toolchain/data/process_runner.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>

#ifdef Q_OS_WIN

namespace vepra {
namespace {

using testing_support::processAlive;
using testing_support::runTask;
using testing_support::waitUntil;

const char* kRole = "VEPRA_WINDOWS_TREE_ROLE";

// This program again with one helper case, playing `role`.
QStringList helperArguments(const char* helper) {
    return {QStringLiteral("--gtest_filter=WindowsTreeHelper.") + QLatin1String(helper), QStringLiteral("--gtest_brief=1")};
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
    })) << out.toStdString() << application.readAllStandardError().toStdString();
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

}  // namespace
}  // namespace vepra

#endif
