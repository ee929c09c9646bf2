/*
 * Runs tray mode, the start-up entry and the push start with their outside effects replaced by
 * functions that record the call, or turned to temporary folders. DesktopBackground turns a close
 * into a hide once enabled, Autostart decides whether the program may enter itself for the next
 * logon, and VepraPush::start joins a window, a background and a push client. Their work is in
 * coroutines, which runTask drives to the end, so the checks after it see the finished state and
 * an exception from the task comes out at the call.
 */
#include "desktop_platform/common/start_entry.h"
#include "foundation/storage/atomic_file.h"
#include "morvek_push_desktop/background/autostart.h"
#include "morvek_push_desktop/background/desktop_background.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"
#include "vepra_push.h"
#include "window_presence.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vepra {
namespace {

using morvek_push::Autostart;
using morvek_push::AutostartOptions;
using morvek_push::AutostartProcessResult;
using morvek_push::DesktopBackground;
using morvek_push::DesktopBackgroundOptions;
using testing_support::runTask;

// A window in tray mode with its surroundings recorded. The functions given to the background hold
// this and write to the members above it, so background is declared last and is destroyed first,
// while the window and the lists still exist. Set available before calling enable(), which is
// where the answer matters.
struct Tray {
    QWidget window;
    QStringList printed;
    QStringList startupEntries;
    std::vector<bool> visibility;
    int quits = 0;
    bool available = true;
    std::unique_ptr<DesktopBackground> background;

    Tray() {
        DesktopBackgroundOptions o;
        o.trayAvailable = [this] { return available; };
        // The name is taken by value so that the coroutine's frame owns its copy. The captured
        // this lives in the lambda object, not in the frame, so that object must outlive the
        // running task.
        o.launchAtStartup = [this](QString name) -> QCoro::Task<void> {
            startupEntries << name;
            co_return;
        };
        o.print = [this](const QString& line) { printed << line; };
        o.quit = [this] { ++quits; };
        background = std::make_unique<DesktopBackground>(&window, std::move(o));
        background->setVisibilityCallback([this](bool v) { visibility.push_back(v); });
        // Shown after the callback is set, yet the record in the first test begins with the later
        // close: showing the window before tray mode is not reported.
        window.show();
    }
    void enable() {
        runTask(background->enable(QStringLiteral("Vepra"), QStringLiteral("Open Vepra"), QStringLiteral("Quit"),
                                   QStringLiteral("Vepra")));
    }
    // A separator becomes a dash, so that one comparison checks the order and the grouping as well
    // as the texts.
    QStringList menuTexts() const {
        QStringList out;
        for (QAction* a : background->menu()->actions()) out << (a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }
};

TEST(DesktopBackground, TrayModeHidesOnCloseAndItsMenuOpensAndQuits) {
    Tray t;
    t.enable();
    EXPECT_TRUE(t.background->ready());
    EXPECT_TRUE(t.background->enabled());
    EXPECT_EQ(t.menuTexts(), (QStringList{"Open Vepra", "—", "Quit"}));
    EXPECT_EQ(t.background->trayIcon()->toolTip(), QStringLiteral("Vepra"));
    EXPECT_EQ(t.startupEntries, QStringList{"Vepra"}) << "the start-up entry is written at every enable";

    // QWidget::close() returns whether the window really closed. In tray mode the close is refused
    // and the window hidden instead, hence false together with an invisible window.
    EXPECT_FALSE(t.window.close()) << "a close request only hides";
    EXPECT_FALSE(t.window.isVisible());
    // The entry is addressed by its key "open", not by its shown text, which changes with the
    // language.
    t.background->onTrayMenuItemClick(QStringLiteral("open"));
    EXPECT_TRUE(t.window.isVisible());
    // Emitted by hand, as a click on the icon would do. The window is already visible at this
    // point, and the show is reported all the same.
    emit t.background->trayIcon()->activated(QSystemTrayIcon::Trigger);
    runTask(t.background->hideWindow());
    EXPECT_FALSE(t.window.isVisible());
    // A minimised window still counts as visible for Qt, so showWindow() has to clear the
    // minimised state too and not merely show it.
    t.window.showMinimized();
    runTask(t.background->showWindow());
    EXPECT_TRUE(t.window.isVisible());
    EXPECT_FALSE(t.window.windowState() & Qt::WindowMinimized);
    // Traced: the close gives false, the menu's open true, the click on the icon true again,
    // hideWindow() false and showWindow() true. Minimising in between adds nothing.
    EXPECT_EQ(t.visibility, (std::vector<bool>{false, true, true, false, true}));

    // Quit is the last entry, after the separator. The quit function here merely counts, so the
    // process lives on and the state left behind can be checked: tray mode off, window closed,
    // icon gone.
    t.background->menu()->actions().last()->trigger();
    EXPECT_EQ(t.quits, 1);
    EXPECT_FALSE(t.background->enabled());
    EXPECT_FALSE(t.window.isVisible()) << "quit really closes the window";
    EXPECT_FALSE(t.background->trayIcon()->isVisible());
}

TEST(DesktopBackground, WithoutANotificationAreaNothingChangesAndCloseStillCloses) {
    Tray t;
    t.available = false;
    // The missing notification area reaches the caller as an exception of its own type, so that it
    // can be told from other failures and the window kept on screen.
    EXPECT_THROW(t.enable(), morvek_push::NoTrayException);
    EXPECT_FALSE(t.background->ready());
    runTask(t.background->hideWindow());
    EXPECT_TRUE(t.window.isVisible()) << "hiding does nothing before tray mode";
    // The same call that returned false in tray mode returns true here, as nothing holds the close
    // back.
    EXPECT_TRUE(t.window.close());
    // No start-up entry may be left behind by an enable that failed: such an entry starts the
    // program with --hidden.
    EXPECT_TRUE(t.startupEntries.isEmpty());
}

TEST(DesktopBackground, AFailingStartupEntryPrintsOneLineAndTrayModeStays) {
    QWidget window;
    QStringList printed;
    DesktopBackgroundOptions o;
    o.trayAvailable = [] { return true; };
    // The co_return after the throw is not reached, but it makes this lambda a coroutine. The
    // exception is then kept in the task and appears where the task is awaited; without it the
    // throw would leave the call itself before any task existed.
    o.launchAtStartup = [](QString) -> QCoro::Task<void> {
        throw morvek_push::ProcessException(QStringLiteral("reg"), QStringLiteral("ERROR: Access is denied."));
        co_return;
    };
    o.print = [&](const QString& line) { printed << line; };
    DesktopBackground background(&window, std::move(o));
    runTask(background.enable(QStringLiteral("Vepra"), QStringLiteral("Open"), QStringLiteral("Quit"),
                              QStringLiteral("Vepra")));
    // The entry is an extra: its failure is printed with the reason and goes no further, so
    // enable() returns normally and closing still hides.
    EXPECT_TRUE(background.enabled());
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.front().startsWith(QStringLiteral("MorvekPush: launch at startup not changed (")));
    EXPECT_TRUE(printed.front().contains(QStringLiteral("Access is denied.")));
}

TEST(DesktopBackground, StartedHiddenOnlyForTheExactArgument) {
    EXPECT_TRUE(DesktopBackground::startedHidden({QStringLiteral("x"), QStringLiteral("--hidden")}));
    // Neither a longer argument that begins with --hidden nor the form with one dash counts, while
    // the position in the list does not matter, as the line above shows.
    EXPECT_FALSE(DesktopBackground::startedHidden({QStringLiteral("--hidden=1"), QStringLiteral("-hidden")}));
    EXPECT_FALSE(DesktopBackground::startedHidden({}));
}

TEST(Autostart, TheXdgEntryIsWrittenAtEveryStartAndItsExecSurvivesSpacesAndQuotes) {
    QTemporaryDir config;
    // A space, double quotes and an apostrophe in one path, each treated differently by the
    // quoting rules of a desktop entry.
    const QString program = QStringLiteral("/opt/My \"Apps\"/it's/vepra");
    AutostartOptions options;
    // The form is set by hand, so this branch is tested whatever system the tests run on.
    options.form = AutostartOptions::Form::xdgAutostart;
    options.configHome = config.path();
    Autostart autostart(QStringLiteral("Vepra"), program, options);
    // The file's name is the application's name in lower case: "Vepra" gives vepra.desktop.
    EXPECT_EQ(autostart.entryPath(), config.filePath(QStringLiteral("autostart/vepra.desktop")));
    {
        // A stale entry from an older install is replaced.
        QDir().mkpath(config.filePath(QStringLiteral("autostart")));
        QFile stale(autostart.entryPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("[Desktop Entry]\nExec=/old/vepra\n");
    }
    // Enabled twice on top of the stale file: the second write must replace the text, neither
    // adding to it nor failing because the file exists.
    runTask(autostart.enable());
    runTask(autostart.enable());
    QFile entry(autostart.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_EQ(text, QString::fromStdString(desktop_platform::autostartDesktopEntry("Vepra", program.toStdString())));
    // Checked literally as well, since the comparison above would also pass if the shared function
    // were wrong. Each double quote of the path gets a backslash because it stands inside a quoted
    // Exec argument, and that backslash is doubled by the escaping of string values, so the file
    // holds two backslashes and the quote. The apostrophe needs nothing within double quotes.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/My \\\\\"Apps\\\\\"/it's/vepra\" --hidden\n")))
        << text.toStdString();
}

// Started from a build tree or the temporary folder, the program names itself in no entry; an
// entry it finds that names a program gone from its place, or this very one, goes, and one that
// names an installed copy stays.
TEST(Autostart, NoEntryNamesAProgramRunFromABuildTreeOrTheTemporaryFolder) {
    QTemporaryDir work;
    // Makes an empty file together with its folders and returns its path. The programs are never
    // run here, so being present is enough.
    const auto file = [&](const QString& relative) {
        const QString path = work.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    };
    // CMake leaves this file at the top of a build tree. Here that is three folders above the
    // program's own folder, so looking just beside the program would miss it.
    file(QStringLiteral("build/CMakeCache.txt"));
    const QString installedCopy = file(QStringLiteral("usr/bin/vepra"));
    const QString programs[] = {file(QStringLiteral("build/apps/desktop/vepra/vepra")),
                                file(QStringLiteral("tmp/x/vepra"))};
    for (const QString& program : programs) {
        // Six rounds in all, two programs with three entries each. The first path is never
        // created, the second is the running program itself, and the third exists elsewhere and
        // belongs to an installed copy.
        const struct {
            QString named;
            bool kept;
        } entries[] = {
            {work.filePath(QStringLiteral("gone/vepra")), false},
            {program, false},
            {installedCopy, true},
        };
        for (const auto& e : entries) {
            SCOPED_TRACE((program + QStringLiteral(" finding an entry for ") + e.named).toStdString());
            AutostartOptions options;
            options.form = AutostartOptions::Form::xdgAutostart;
            options.configHome = work.filePath(QStringLiteral("config"));
            // The test's own folder usually lies in the system's temporary folder, which would
            // then hold the installed copy as well. Naming a folder inside it keeps "tmp/x/vepra"
            // temporary and "usr/bin/vepra" not.
            options.temporaryFolder = work.filePath(QStringLiteral("tmp"));
            Autostart autostart(QStringLiteral("Vepra"), program, options);
            const QByteArray before =
                QByteArray::fromStdString(desktop_platform::autostartDesktopEntry("Vepra", e.named.toStdString()));
            QDir().mkpath(QFileInfo(autostart.entryPath()).path());
            // Written afresh in each round, because the rounds share one configuration folder and
            // an earlier one may have removed the entry.
            foundation::writeFileAtomically(autostart.entryPath(), before);
            // The refusal is thrown whether or not the old entry goes, so the file is what tells
            // the cases apart: gone, or still there byte for byte.
            EXPECT_THROW(runTask(autostart.enable()), morvek_push::NotInstalledException);
            EXPECT_EQ(foundation::readFileIfExists(autostart.entryPath()),
                      e.kept ? std::optional<QByteArray>(before) : std::nullopt);
        }
    }
}

TEST(Autostart, TheWindowsFormRunsRegWithOneArgumentEachAndFailsWithItsErrorOutput) {
    struct Case {
        int exitCode;
        QString errorOutput;
        bool fails;
    };
    const Case cases[] = {{0, {}, false}, {1, QStringLiteral("ERROR: Access is denied."), true}};
    for (const auto& c : cases) {
        QStringList seen;
        AutostartOptions options;
        options.form = AutostartOptions::Form::windowsRegistry;
        // Puts the program and its arguments in one list and answers with the case's exit code and
        // error output, so no registry is touched. Both cases must issue the same command, which
        // is why the checks on it stand after the branch.
        options.run = [&](QString program, QStringList arguments) -> QCoro::Task<AutostartProcessResult> {
            seen = QStringList{program} + arguments;
            co_return AutostartProcessResult{c.exitCode, c.errorOutput};
        };
        // The recorded folder is the one holding the program, which makes it the installed copy.
        // Otherwise enable() would refuse before running anything.
        options.installLocation = [] { return QStringLiteral("C:\\Program Files\\Vepra"); };
        Autostart autostart(QStringLiteral("Vepra"), QStringLiteral("C:\\Program Files\\Vepra\\Vepra.exe"), options);
        if (c.fails) {
            // Caught by hand instead of with EXPECT_THROW, to look into the exception. It names
            // the tool as plain "reg", although the command is run by its full path.
            try {
                runTask(autostart.enable());
                ADD_FAILURE() << "reg failed but enable did not";
            } catch (const morvek_push::ProcessException& e) {
                EXPECT_EQ(e.program(), QStringLiteral("reg"));
                EXPECT_EQ(e.message(), c.errorOutput);
            }
        } else {
            runTask(autostart.enable());
        }
        // The program and nine arguments. It is an ASSERT because seen[0] below would be out of
        // range if nothing had run.
        ASSERT_EQ(seen.size(), 10);
        EXPECT_TRUE(seen[0].endsWith(QStringLiteral("\\System32\\reg.exe")))
            << "by its full path, never the search path";
        // The inner quotes are part of the stored value: the path has a space, and without them
        // the command line would be ambiguous at "C:\Program". The closing /f makes reg overwrite
        // an existing value without asking, so a repeated enable does not wait for an answer.
        EXPECT_EQ(seen.mid(1),
                  (QStringList{"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "/v", "Vepra", "/t",
                               "REG_SZ", "/d", "\"C:\\Program Files\\Vepra\\Vepra.exe\" --hidden", "/f"}));
    }
}

// A copy the installer did not put in place (unpacked from the ZIP into Downloads) never writes
// the Run value; one it finds naming a program that is gone, or this very copy, it removes, and
// one naming the installed copy stays.
TEST(Autostart, APortableWindowsCopyNeverWritesTheRunValueAndRemovesAStaleOne) {
    QTemporaryDir work;
    const auto file = [&](const QString& relative) {
        const QString path = work.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    };
    const QString installed = file(QStringLiteral("Local/Programs/Vepra/Vepra.exe"));
    const QString portable = file(QStringLiteral("Downloads/Vepra-1.0.2-24-win64/Vepra.exe"));
    // The first path is never created, the second is the copy under test, and the third exists in
    // the installer's folder.
    const struct {
        QString named;
        bool kept;
    } values[] = {
        {work.filePath(QStringLiteral("Downloads/deleted/Vepra.exe")), false},
        {portable, false},
        {installed, true},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(v.named.toStdString());
        // Plays the registry's Run value: readRunValue returns it and removeRunValue empties it,
        // so has_value() at the end tells whether it was kept. It is filled through runValueText,
        // so that enable() meets the value in its stored form.
        std::optional<QString> value = QString::fromStdString(desktop_platform::runValueText(v.named.toStdString()));
        bool ranReg = false;
        AutostartOptions options;
        options.form = AutostartOptions::Form::windowsRegistry;
        options.run = [&](QString, QStringList) -> QCoro::Task<AutostartProcessResult> {
            ranReg = true;
            co_return AutostartProcessResult{};
        };
        options.installLocation = [&] { return QFileInfo(installed).path(); };
        options.localAppData = work.filePath(QStringLiteral("Local"));
        options.readRunValue = [&] { return value; };
        options.removeRunValue = [&] { value.reset(); };
        Autostart autostart(QStringLiteral("Vepra"), portable, options);
        EXPECT_THROW(runTask(autostart.enable()), morvek_push::NotInstalledException);
        // Even the removal must not go through reg; it has its own function.
        EXPECT_FALSE(ranReg);
        EXPECT_EQ(value.has_value(), v.kept);
    }
    // The installer's copy, found by the recorded folder or by the installer's default one.
    for (const QString& recorded : {QFileInfo(installed).path(), QString()}) {
        bool ranReg = false;
        AutostartOptions options;
        options.form = AutostartOptions::Form::windowsRegistry;
        options.run = [&](QString, QStringList) -> QCoro::Task<AutostartProcessResult> {
            ranReg = true;
            co_return AutostartProcessResult{};
        };
        // In the second round this is empty, as when no folder was recorded. The program is then
        // recognised by its place under localAppData: "Local" with "Programs/Vepra" below it,
        // where the file was made above.
        options.installLocation = [&] { return recorded; };
        options.localAppData = work.filePath(QStringLiteral("Local"));
        Autostart autostart(QStringLiteral("Vepra"), installed, options);
        runTask(autostart.enable());
        EXPECT_TRUE(ranReg) << recorded.toStdString();
    }
}

// The first close to the tray says once, in the interface's language, that the program goes on
// there; a later close, or a later run of the same profile, says nothing.
TEST(VepraPush, TheFirstCloseToTheTraySaysOnceWhereTheProgramWent) {
    // Lives across both runs, while the window, the background and the client are made anew in
    // each. The marker file is thus what can carry the memory from one run to the next.
    QTemporaryDir support;
    const QString marker = support.filePath(QStringLiteral("tray-note.json"));
    QStringList said;
    for (int run = 0; run < 2; ++run) {
        QWidget window;
        window.show();
        DesktopBackgroundOptions o;
        o.trayAvailable = [] { return true; };
        o.launchAtStartup = [](QString) -> QCoro::Task<void> { co_return; };
        o.showMessage = [&](const QString& title, const QString& text) {
            said << title + QStringLiteral(" | ") + text;
        };
        auto background = std::make_shared<DesktopBackground>(&window, std::move(o));
        morvek_push::MorvekPushEnvironment env;
        env.supportFolder = support.path();
        // A null backend: no toast can be shown, so the note has to come through showMessage.
        env.toasts = [] { return std::unique_ptr<morvek_push::ToastBackend>(); };
        morvek_push::MorvekPushDesktopConfig config;
        config.appId = QStringLiteral("app.vepra.test.desktop");
        auto client = std::make_shared<morvek_push::MorvekPushDesktop>(config, env);
        VepraPushContext context;
        context.window = &window;
        context.background = background;
        context.languageCode = [] { return QStringLiteral("fa"); };
        context.print = [](const QString&) {};
        context.hideNoteMarker = marker;
        runTask(VepraPush::start({}, client, context), std::chrono::seconds(60));
        // Two runs with two closes each make four closes for one message. The window is shown
        // again before each, since a hidden window has nothing to hide.
        for (int close = 0; close < 2; ++close) {
            window.show();
            window.close();
            EXPECT_FALSE(window.isVisible()) << "closing hides to the tray";
        }
    }
    EXPECT_EQ(
        said,
        (QStringList{QStringLiteral(
            "وپرا هنوز در حال اجراست | وپرا در ناحیه‌ی اعلان به کار ادامه می‌دهد. "
            "برای بستنش، از منوی آیکون آن «خروج» را بزنید.")}));
    EXPECT_TRUE(QFileInfo::exists(marker));
    // Both runs above speak Persian, so the English wording is checked straight from the table of
    // texts.
    const TrayTexts en = trayTextsFor(QStringLiteral("en"));
    EXPECT_EQ(
        en.hiddenText,
        QStringLiteral("Vepra keeps running in the notification area. To end it, choose Quit in its icon's menu."));
}

TEST(WindowPresence, HideMinimiseAndShowDriveReleaseHealthsAwayAndReturn) {
    QWidget window;
    QStringList seen;
    // The first function is called on leaving, the second on return.
    new WindowPresence(&window, {[&] { seen << "away"; }, [&] { seen << "back"; }});
    window.show();
    EXPECT_TRUE(seen.isEmpty()) << "the first show is no return";
    window.hide();
    window.show();
    window.showMinimized();
    window.showNormal();
    window.hide();
    // A second hide of a hidden window must not report leaving twice. Traced: hide, show, minimise
    // and restore give away, back, away, back; the next hide gives the last away and this one
    // nothing.
    window.hide();
    EXPECT_EQ(seen, (QStringList{"away", "back", "away", "back", "away"}));
}

TEST(VepraPush, TrayTextsFollowTheInterfaceLanguage) {
    // The tooltip is translated along with the entries, so all three texts are compared in each
    // language.
    const TrayTexts fa = trayTextsFor(QStringLiteral("fa"));
    EXPECT_EQ(fa.open, QStringLiteral("باز کردن وپرا"));
    EXPECT_EQ(fa.quit, QStringLiteral("خروج"));
    EXPECT_EQ(fa.tooltip, QStringLiteral("وپرا"));
    const TrayTexts en = trayTextsFor(QStringLiteral("en"));
    EXPECT_EQ(en.open, QStringLiteral("Open Vepra"));
    EXPECT_EQ(en.quit, QStringLiteral("Quit"));
    EXPECT_EQ(en.tooltip, QStringLiteral("Vepra"));
}

// The glue against a push client in a temporary folder: tray mode after the first frame, the
// window hidden for --hidden only when a notification area answers, and one line per failure.
TEST(VepraPush, HiddenStartHidesOnlyWhenTheTrayIsUp) {
    struct Case {
        bool trayUp;
        bool windowShownAfter;
        QString trayLine;
    };
    // With a tray the window ends hidden and no tray line is printed; without one --hidden is
    // overruled, for a hidden window would have no icon to bring it back.
    const Case cases[] = {
        {true, false, {}},
        {false, true,
         QStringLiteral("Vepra: tray not set up (no notification area is available; the window stays shown)")},
    };
    for (const auto& c : cases) {
        QTemporaryDir support;
        QWidget window;
        window.show();
        QStringList printed;
        DesktopBackgroundOptions o;
        o.trayAvailable = [&] { return c.trayUp; };
        o.launchAtStartup = [](QString) -> QCoro::Task<void> { co_return; };
        auto background = std::make_shared<DesktopBackground>(&window, std::move(o));
        morvek_push::MorvekPushEnvironment env;
        env.supportFolder = support.path();
        env.toasts = [] { return std::unique_ptr<morvek_push::ToastBackend>(); };
        morvek_push::MorvekPushDesktopConfig config;
        config.appId = QStringLiteral("app.vepra.test.desktop");
        config.apiKey = QStringLiteral("mvk_test") + QString(48, QLatin1Char('a'));
        // Points at the machine itself, on a port where normally nothing listens, so the
        // registration fails quickly and without the network.
        config.baseUrl = QStringLiteral("http://127.0.0.1:1");
        auto client = std::make_shared<morvek_push::MorvekPushDesktop>(config, env);
        VepraPushContext context;
        context.window = &window;
        context.background = background;
        context.languageCode = [] { return QStringLiteral("fa"); };
        context.print = [&](const QString& line) { printed << line; };
        // Cut to a millisecond so that the test does not sit out a longer wait; the sixty seconds
        // given to runTask are just the outer limit.
        context.signedInPatience = std::chrono::milliseconds(1);
        // The window was shown before this call, so hiding it is the work of start(). A missing
        // tray must not come out as an exception here either: start() turns it into a printed
        // line.
        runTask(VepraPush::start({QStringLiteral("--hidden")}, client, context), std::chrono::seconds(60));
        EXPECT_EQ(window.isVisible(), c.windowShownAfter);
        EXPECT_EQ(background->ready(), c.trayUp);
        if (c.trayUp) {
            EXPECT_EQ(background->menu()->actions().first()->text(), QStringLiteral("باز کردن وپرا"));
        }
        // Registration cannot reach the service here: one line, and the application runs on.
        ASSERT_FALSE(printed.isEmpty());
        // The push line is the last in both cases, so a tray that could not be set up does not
        // keep start() from going on to the registration.
        EXPECT_TRUE(printed.last().startsWith(QStringLiteral("Vepra: Push not started (")))
            << printed.join('\n').toStdString();
        if (!c.trayLine.isEmpty()) {
            EXPECT_TRUE(printed.contains(c.trayLine)) << printed.join('\n').toStdString();
        }
    }
}

// A build without the service's key keeps tray mode and tries no registration: no push line.
TEST(VepraPush, AKeylessBuildKeepsTheTrayAndTriesNoPush) {
    QTemporaryDir support;
    QWidget window;
    window.show();
    QStringList printed;
    DesktopBackgroundOptions o;
    o.trayAvailable = [] { return true; };
    o.launchAtStartup = [](QString) -> QCoro::Task<void> { co_return; };
    auto background = std::make_shared<DesktopBackground>(&window, std::move(o));
    morvek_push::MorvekPushEnvironment env;
    env.supportFolder = support.path();
    env.toasts = [] { return std::unique_ptr<morvek_push::ToastBackend>(); };
    // Neither a key nor a base URL is set. The empty key is what makes start() leave the push part
    // out.
    morvek_push::MorvekPushDesktopConfig config;
    config.appId = QStringLiteral("app.vepra.test.desktop");
    auto client = std::make_shared<morvek_push::MorvekPushDesktop>(config, env);
    VepraPushContext context;
    context.window = &window;
    context.background = background;
    context.languageCode = [] { return QStringLiteral("en"); };
    context.print = [&](const QString& line) { printed << line; };
    context.signedInPatience = std::chrono::milliseconds(1);
    runTask(VepraPush::start({QStringLiteral("--hidden")}, client, context), std::chrono::seconds(60));
    EXPECT_TRUE(background->ready());
    EXPECT_FALSE(window.isVisible());
    // A failed tray or a failed registration would each leave a line here, as in the test above,
    // so an empty list rules out both.
    EXPECT_TRUE(printed.isEmpty()) << printed.join('\n').toStdString();
}

}  // namespace
}  // namespace vepra
