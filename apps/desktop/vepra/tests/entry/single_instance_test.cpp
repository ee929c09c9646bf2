#include "entry.h"
#include "single_instance.h"

#include "desktop_platform/common/launch_arguments.h"
#include "morvek_push_desktop/background/desktop_background.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <csignal>
#endif

namespace vepra {
namespace {

using testing_support::waitUntil;

const QString appId = QStringLiteral("app.vepra.test.desktop");

// The real program, started in folders of the test's own.
struct Program {
    QTemporaryDir runtime;
    QTemporaryDir config;
    QTemporaryDir data;
    // Its PATH on Linux: no phone tools, so its device watch never starts the machine's adb,
    // whose server would outlive the test. (Under wine the PATH carries the program's DLLs, and
    // wine starts no Linux adb.)
    QTemporaryDir noTools;

    QProcessEnvironment environment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
#ifndef Q_OS_WIN
        e.insert(QStringLiteral("PATH"), noTools.path());
#endif
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        e.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        e.insert(QStringLiteral("HOME"), data.path());
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        return e;
    }

    void start(QProcess& process, const QStringList& arguments = {}) const {
        process.setProcessEnvironment(environment());
        QString program = QStringLiteral(VEPRA_PROGRAM);
        // Cross-built and run under wine: the build folder is on wine's Z: drive.
#ifdef Q_OS_WIN
        if (program.startsWith(QLatin1Char('/'))) program.prepend(QStringLiteral("Z:"));
#endif
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(int(testing_support::kPatience.count())));
    }

    // The guard the program takes: in the runtime folder given to it on Linux; on Windows the
    // logon session's, whatever the folders (there the cases that start it take turns).
    std::unique_ptr<SingleInstance> claimAsTheProgram() const {
#ifdef Q_OS_WIN
        return SingleInstance::claim(QStringLiteral("app.vepra.desktop"));
#else
        return SingleInstance::claim(QStringLiteral("app.vepra.desktop"), runtime.path());
#endif
    }

    // The program's own identifier, as the build set it.
    QString socketPath() const { return QDir(runtime.path()).filePath(QStringLiteral("app.vepra.desktop.socket")); }
};

TEST(Entry, EveryArgumentAfterTheProgramsPathReachesTheEntry) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows: the runner takes the arguments from the wide command line as UTF-8 (its own checks)";
#endif
    struct Case {
        std::vector<const char*> argv;
        QStringList expected;
    };
    const Case cases[] = {
        {{"vepra", "--hidden", "x"}, {"--hidden", "x"}},
        {{"/opt/vepra/vepra"}, {}},
        {{"vepra", "", "--hidden"}, {"", "--hidden"}},
        {{"vepra", "\xd9\x85\xd8\xb3\xdb\x8c\xd8\xb1 \xd9\x85\xd9\x86.gpx"}, {QStringLiteral("مسیر من.gpx")}},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(argumentsAfterProgram(static_cast<int>(argv.size()), argv.data()), c.expected);
    }
}

// A start for a clicked toast (Windows) carries the activator's argument and COM's; the
// application sees only what was typed, and --hidden keeps its meaning either way.
TEST(Entry, ToastAndComArgumentsNeverReachTheApplication) {
    struct Case {
        std::vector<std::string> raw;
        std::vector<std::string> application;
        bool hidden;
    };
    const Case cases[] = {
        {{"--hidden", "x"}, {"--hidden", "x"}, true},
        {{}, {}, false},
        {{"-ToastActivated"}, {}, false},
        {{"-ToastActivated", "-Embedding"}, {}, false},
        {{"--hidden", "-ToastActivated", "-Embedding"}, {"--hidden"}, true},
        {{"-ToastActivated", "-Embedding", "route.gpx"}, {"route.gpx"}, false},
        // Without the toast's argument nothing is taken away.
        {{"-Embedding"}, {"-Embedding"}, false},
        {{"--hidden", "-Embedding", "x"}, {"--hidden", "-Embedding", "x"}, true},
        // Only whole arguments count.
        {{"-ToastActivated=1", "--hidden"}, {"-ToastActivated=1", "--hidden"}, true},
        {{"-toastactivated", "-Embedding"}, {"-toastactivated", "-Embedding"}, false},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.raw) name += "[" + a + "]";
        const std::vector<std::string> got = desktop_platform::applicationArguments(c.raw);
        EXPECT_EQ(got, c.application) << name;
        QStringList arguments;
        for (const auto& a : got) arguments << QString::fromStdString(a);
        EXPECT_EQ(morvek_push::DesktopBackground::startedHidden(arguments), c.hidden) << name;
    }
}

TEST(SingleInstance, OneLockPerFolderAndASecondClaimIsTheSecond) {
    QTemporaryDir runtime;
    auto first = SingleInstance::claim(appId, runtime.path());
    auto second = SingleInstance::claim(appId, runtime.path());
    EXPECT_EQ(first->role(), SingleInstance::Role::first);
    EXPECT_EQ(second->role(), SingleInstance::Role::second);
    first.reset();
    EXPECT_EQ(SingleInstance::claim(appId, runtime.path())->role(), SingleInstance::Role::first)
        << "the guard ends with its holder";
}

TEST(SingleInstance, ASecondStartOfTheProgramBringsTheFirstWindowForwardAndExitsZero) {
    Program program;
    auto first = program.claimAsTheProgram();
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    ASSERT_TRUE(first->listen());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Vepra"));
    bringForwardOnActivation(*first, &window, nullptr);
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });

    const struct {
        const char* name;
        std::function<void()> leave;
    } states[] = {
        {"hidden", [&] { window.hide(); }},
        {"minimised", [&] { window.showMinimized(); }},
    };
    for (const auto& state : states) {
        state.leave();
        QProcess second;
        program.start(second, {QStringLiteral("--hidden"), QStringLiteral("ignored")});
        ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << state.name;
        EXPECT_EQ(second.exitCode(), 0) << state.name << second.readAllStandardError().toStdString();
        EXPECT_TRUE(window.isVisible()) << state.name;
        EXPECT_FALSE(window.windowState() & Qt::WindowMinimized) << state.name;
    }
    EXPECT_EQ(activations, 2);
}

#ifndef Q_OS_WIN
// On Windows the system drops a killed holder's mutex and pipe itself; the program's own test
// under wine starts it again and again.
TEST(SingleInstance, AKilledFirstCopyNeverBlocksTheNextStart) {
    Program program;
    QProcess killed;
    program.start(killed);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(program.socketPath()); }))
        << killed.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(int(testing_support::kPatience.count())));
    ASSERT_TRUE(QFile::exists(program.socketPath())) << "the killed copy left its socket behind";

    auto next = program.claimAsTheProgram();
    EXPECT_EQ(next->role(), SingleInstance::Role::first);
    ASSERT_TRUE(next->listen()) << "the stale socket is replaced";
    int activations = 0;
    QObject::connect(next.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    QProcess later;
    program.start(later);
    ASSERT_TRUE(waitUntil([&] { return later.state() == QProcess::NotRunning; }));
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(activations, 1);
}
#endif

TEST(SingleInstance, ASecondStartWithNobodyListeningGetsNoAnswerAndTheProgramSaysSo) {
    QTemporaryDir runtime;
    auto holder = SingleInstance::claim(appId, runtime.path());
    auto second = SingleInstance::claim(appId, runtime.path());
    EXPECT_FALSE(second->handOver(std::chrono::milliseconds(200)));
    EXPECT_EQ(second->role(), SingleInstance::Role::second) << "the holder still runs";

    Program program;
    auto stuck = program.claimAsTheProgram();
    QProcess later;
    program.start(later);
    ASSERT_TRUE(waitUntil([&] { return later.state() == QProcess::NotRunning; }));
    EXPECT_EQ(later.exitCode(), 1);
    EXPECT_TRUE(later.readAllStandardError().contains("Vepra: start failed (another copy runs and does not answer)"));
}

// A first copy answers later starts only once its window shows, and they come forward as one;
// one that ends before that leaves the guard to the start that waited.
TEST(SingleInstance, AStartingFirstCopyAnswersOnceReadyAndOneThatEndsHandsTheGuardOn) {
    Program program;
    auto first = program.claimAsTheProgram();
    ASSERT_TRUE(first->listen(SingleInstance::Answer::onceReady));
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    QProcess later;
    program.start(later);
    QLocalSocket direct;
    direct.connectToServer(first->channel());
    ASSERT_TRUE(direct.waitForConnected(5000));
    direct.write("activate\n");
    direct.flush();
    // The program's request arrives too; neither is answered while the first is not ready.
    ASSERT_TRUE(waitUntil([&] { return first->waitingRequests() == 2; }));
    EXPECT_EQ(later.state(), QProcess::Running) << "a later start waits for its answer";
    EXPECT_EQ(activations, 0);
    first->ready();
    ASSERT_TRUE(waitUntil([&] { return later.state() == QProcess::NotRunning; }));
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    EXPECT_EQ(activations, 1) << "waiting requests come forward once";
    ASSERT_TRUE(
        waitUntil([&] { return direct.bytesAvailable() > 0 || direct.state() != QLocalSocket::ConnectedState; }));
    EXPECT_EQ(direct.readAll(), "shown\n");

    auto failing = program.claimAsTheProgram();
    EXPECT_EQ(failing->role(), SingleInstance::Role::second);
    first.reset();
    failing = program.claimAsTheProgram();
    ASSERT_EQ(failing->role(), SingleInstance::Role::first);
    ASSERT_TRUE(failing->listen(SingleInstance::Answer::onceReady));
    QProcess taking;
    program.start(taking);
    ASSERT_TRUE(waitUntil([&] { return failing->waitingRequests() == 1; })) << "the later start waits for its answer";
    // The first copy's start fails: it goes without answering.
    const QString channel = failing->channel();
    failing.reset();
    // Looked for on the channel, not by claiming the guard: a claim could take the guard before the
    // waiting start does, and that start would then find a copy that does not answer.
    ASSERT_TRUE(waitUntil([&] {
        if (taking.state() == QProcess::NotRunning) return true;
        QLocalSocket look;
        look.connectToServer(channel);
        return look.waitForConnected(100);
    }));
    ASSERT_EQ(taking.state(), QProcess::Running)
        << "the waiting start runs as the first: " << taking.readAllStandardError().toStdString();
    const std::unique_ptr<SingleInstance> probe = program.claimAsTheProgram();
    ASSERT_EQ(probe->role(), SingleInstance::Role::second);
    EXPECT_TRUE(probe->handOver(testing_support::kPatience)) << "and answers once its window shows";
#ifdef Q_OS_WIN
    // It has no window here to close (offscreen); how it ends is the program's own test's.
    taking.kill();
    ASSERT_TRUE(waitUntil([&] { return taking.state() == QProcess::NotRunning; }));
#else
    ::kill(static_cast<pid_t>(taking.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return taking.state() == QProcess::NotRunning; }));
    EXPECT_EQ(taking.exitCode(), 0) << taking.readAllStandardError().toStdString();
#endif
}

// An installer's "--quit": the running copy is asked over the channel and the asking start ends
// with 0 once that copy has gone, with 1 when it stays; with none running it ends at once.
TEST(SingleInstance, AQuitStartEndsTheRunningCopyAndWaitsForItToGo) {
    Program program;
    QProcess alone;
    program.start(alone, {QStringLiteral("--quit")});
    ASSERT_TRUE(waitUntil([&] { return alone.state() == QProcess::NotRunning; }));
    EXPECT_EQ(alone.exitCode(), 0) << alone.readAllStandardError().toStdString();

    auto first = program.claimAsTheProgram();
    ASSERT_TRUE(first->listen(SingleInstance::Answer::onceReady));
    int quits = 0;
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    QObject::connect(first.get(), &SingleInstance::quitRequested, [&] { ++quits; });
    QProcess asking;
    program.start(asking, {QStringLiteral("--quit")});
    // Asked even while still starting, and the asker waits for the end.
    ASSERT_TRUE(waitUntil([&] { return quits == 1; })) << asking.readAllStandardError().toStdString();
    EXPECT_EQ(asking.state(), QProcess::Running);
    first.reset();
    ASSERT_TRUE(waitUntil([&] { return asking.state() == QProcess::NotRunning; }));
    EXPECT_EQ(asking.exitCode(), 0) << asking.readAllStandardError().toStdString();
    EXPECT_EQ(activations, 0) << "a quit request brings nothing forward";
}

#ifndef Q_OS_WIN
// The whole program asked to quit ends in order, exit status 0, and the asking start with it.
TEST(SingleInstance, TheProgramAskedToQuitEndsInOrder) {
    Program program;
    QProcess running;
    program.start(running, {QStringLiteral("--hidden")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(program.socketPath()); }))
        << running.readAllStandardError().toStdString();
    QProcess asking;
    program.start(asking, {QStringLiteral("--quit")});
    ASSERT_TRUE(waitUntil([&] { return asking.state() == QProcess::NotRunning; }));
    EXPECT_EQ(asking.exitCode(), 0) << asking.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return running.state() == QProcess::NotRunning; }));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0) << running.readAllStandardError().toStdString();
}
#endif

TEST(SingleInstance, OnlyTheActivationRequestCounts) {
    QTemporaryDir runtime;
    auto first = SingleInstance::claim(appId, runtime.path());
    ASSERT_TRUE(first->listen());
    int activations = 0;
    QObject::connect(first.get(), &SingleInstance::activationRequested, [&] { ++activations; });
    QLocalSocket stranger;
    stranger.connectToServer(first->channel());
    ASSERT_TRUE(stranger.waitForConnected(5000));
    stranger.write("shutdown\n");
    stranger.flush();
    ASSERT_TRUE(waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(activations, 0);
}

}  // namespace
}  // namespace vepra
