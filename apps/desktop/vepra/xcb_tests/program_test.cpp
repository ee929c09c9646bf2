// The built program on a real X server (Xvfb) and a private session bus: this process is the
// window manager (a small one: it maps, stacks, iconifies) and, where a case asks for one, the
// StatusNotifierItem watcher a desktop's notification area runs. Several copies of the program
// run at once, each in folders of its own; nothing here reaches a network.
#include "program_harness.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace program_testing;

TEST_F(ProgramTest, ALaterStartBringsTheRunningWindowForwardFromHiddenMinimisedAndBehind) {
    NotificationArea area;
    ASSERT_TRUE(area.up());
    QTemporaryDir runtime;
    Program first(&runtime);
    first.start({QStringLiteral("--hidden")});
    ASSERT_TRUE(first.started());
    const std::optional<xcb_window_t> window = hiddenWindowOf(first);
    ASSERT_TRUE(window) << "shown, then hidden once the tray is up: " << first.output();
    wm.cover();

    const struct {
        const char* name;
        std::function<void()> leave;
    } states[] = {
        {"hidden to the notification area", [] {}},
        {"minimised",
         [&] {
             wm.cover();
             wm.iconify(*window);
         }},
        {"behind another window", [&] { wm.cover(); }},
    };
    for (const auto& state : states) {
        state.leave();
        startAgain(runtime, state.name);
        EXPECT_TRUE(waitUntil([&] { return wm.inFront(*window); }, kReact))
            << state.name << ": viewable " << wm.viewable(*window) << ", state " << wm.state(*window).value_or(0);
        EXPECT_EQ(first.process.state(), QProcess::Running) << state.name;
    }
}

TEST_F(ProgramTest, TheTraysQuitEndsTheProgramWithZeroWhileCloseOnlyHides) {
    NotificationArea area;
    ASSERT_TRUE(area.up());
    Program program;
    program.start();
    ASSERT_TRUE(program.started());
    const std::optional<xcb_window_t> window = windowOf(program);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(waitUntil([&] { return !area.items().isEmpty(); }, kStart)) << "tray mode: " << program.output();

    wm.requestClose(*window);
    EXPECT_TRUE(waitUntil([&] { return !wm.viewable(*window); }, kReact)) << "a close hides";
    EXPECT_EQ(program.process.state(), QProcess::Running) << "and the program stays";
    // A program run from its build tree writes no start-with-the-session entry.
    EXPECT_FALSE(QFile::exists(program.home.filePath(QStringLiteral("config/autostart/vepra.desktop"))));

    ASSERT_TRUE(waitUntil([&] { return area.click(quitLabels); }, kReact)) << "the tray menu has Quit";
    ASSERT_TRUE(program.finished()) << program.output();
    EXPECT_TRUE(program.exitedWithZero()) << program.process.exitCode() << " " << program.output();
}

TEST_F(ProgramTest, WithoutANotificationAreaAHiddenStartStaysShownAndCloseEndsWithZero) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(NotificationArea::service));
    Program program;
    program.start({QStringLiteral("--hidden")});
    ASSERT_TRUE(program.started());
    const std::optional<xcb_window_t> window = windowOf(program);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(waitUntil([&] { return program.printed("Vepra: tray not set up ("); }, kStart)) << program.output();
    EXPECT_TRUE(program.printed("the window stays shown")) << program.output();
    EXPECT_TRUE(wm.viewable(*window)) << "nobody could bring a hidden window back";

    wm.requestClose(*window);
    ASSERT_TRUE(program.finished()) << program.output();
    EXPECT_TRUE(program.exitedWithZero()) << program.process.exitCode() << " " << program.output();
}

TEST_F(ProgramTest, AKilledFirstCopyNeverBlocksTheNextStart) {
    QTemporaryDir runtime;
    {
        Program killed(&runtime);
        killed.start();
        ASSERT_TRUE(killed.started());
        ASSERT_TRUE(windowOf(killed)) << killed.output();
        ::kill(static_cast<pid_t>(killed.process.processId()), SIGKILL);
        ASSERT_TRUE(killed.finished());
    }
    const QStringList left = QDir(runtime.path()).entryList(QDir::Files | QDir::System);
    EXPECT_FALSE(left.isEmpty()) << "the killed copy left its lock and socket behind";

    Program next(&runtime);
    next.start();
    ASSERT_TRUE(next.started());
    const std::optional<xcb_window_t> window = windowOf(next);
    ASSERT_TRUE(window) << "the next start runs as the first: " << next.output();
    wm.cover();
    startAgain(runtime, "after a killed copy");
    EXPECT_TRUE(waitUntil([&] { return wm.inFront(*window); }, kReact)) << "and it answers later starts";

    wm.requestClose(*window);
    ASSERT_TRUE(next.finished()) << next.output();
    EXPECT_TRUE(next.exitedWithZero()) << next.output();
}

// A display that goes away under the running program (a nested or remote session that dies):
// Qt's xcb plug-in ends the program with exit(1) from inside its event loop, and the program
// must end there with 1, not abort in the static destructors that exit() runs.
TEST_F(ProgramTest, LosingTheDisplayEndsTheProgramWithOneWithoutAnAbort) {
    PrivateDisplay display;
    const QByteArray name = display.start();
    ASSERT_FALSE(name.isEmpty()) << "a private Xvfb";
    Program program;
    program.environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(name));
    program.start();
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(display.shows(program)) << program.output();

    ASSERT_TRUE(display.kill());
    ASSERT_TRUE(program.finished()) << program.output();
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << program.output();
    EXPECT_EQ(program.process.exitCode(), 1) << program.output();
    EXPECT_TRUE(program.printed("Vepra: the display is gone; ending")) << program.output();
    EXPECT_FALSE(program.printed("shared QObject was deleted directly")) << program.output();
    EXPECT_FALSE(program.printed("malloc")) << program.output();
}

}  // namespace

int main(int argc, char** argv) { return program_testing::runProgramTests(argc, argv); }
