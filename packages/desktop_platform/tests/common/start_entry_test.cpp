/*
 * Checks the texts that make the program start at login, a Windows Run value and a desktop
 * autostart entry, and the functions that read the program's path back out of them. It also checks
 * which paths count as an installed copy. Most cases are tables of strings, but one hands real
 * entries to GLib's launcher and another builds a small folder tree on disk.
 */
#include "desktop_platform/common/start_entry.h"

#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace desktop_platform {
namespace {

// The quotes keep the space in Program Files from ending the program's path. With /f, reg replaces
// an existing value without asking, which would otherwise wait for an answer.
TEST(StartEntry, RunValueAndRegArguments) {
    EXPECT_EQ(runValueText("C:\\Program Files\\Vepra\\Vepra.exe"), "\"C:\\Program Files\\Vepra\\Vepra.exe\" --hidden");
    const std::vector<std::string> expected = {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                               "/v",  "Vepra",
                                               "/t",  "REG_SZ",
                                               "/d",  "\"C:\\V.exe\" --hidden",
                                               "/f"};
    EXPECT_EQ(regAddArguments("Vepra", "\"C:\\V.exe\" --hidden"), expected);
}

// A space, a quote, a dollar sign, a backtick or a backslash puts the whole argument in double
// quotes, and inside them all but the space and the apostrophe also get a backslash. A percent
// sign starts a field code in Exec, so it is doubled and needs no quotes. An empty argument must
// be written as a quoted pair or it would vanish.
TEST(StartEntry, ExecArgumentsAreQuotedOnlyWhereNeeded) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/usr/bin/vepra", "/usr/bin/vepra"},
        {"/opt/My Apps/vepra", "\"/opt/My Apps/vepra\""},
        {"/opt/\"q\"/vepra", "\"/opt/\\\"q\\\"/vepra\""},
        {"/opt/$HOME/`x`/vepra", "\"/opt/\\$HOME/\\`x\\`/vepra\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/100%/vepra", "/opt/100%%/vepra"},
        {"/opt/it's", "\"/opt/it's\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopExecArgument(c.in), c.out) << c.in;
}

// A line break left as it is would end the key's value. Only the leading space becomes \s, because
// key file readers skip blanks after the equals sign; the inner ones stay.
TEST(StartEntry, KeyFileStringsEscapeBackslashesAndControls) {
    EXPECT_EQ(keyFileString("a\\b"), "a\\\\b");
    EXPECT_EQ(keyFileString("a\nb\tc\rd"), "a\\nb\\tc\\rd");
    EXPECT_EQ(keyFileString(" lead and inner"), "\\slead and inner");
}

// GLib reads the entry as every desktop does: its launcher must start exactly our program with
// exactly "--hidden", whatever the path holds.
TEST(StartEntry, GlibLaunchesTheEntryWithExactlyHidden) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty()) GTEST_SKIP() << "gio is not installed";
    const QString names[] = {
        QStringLiteral("My Apps"),
        QStringLiteral("q\"uote's"),
        // Not "%": GLib checks the program's existence before it undoes the doubled "%%".
        QStringLiteral("$HOME `x` a\\b;|&"),
        QStringLiteral("وپرا (نسخه)"),
    };
    for (const QString& name : names) {
        // A fresh folder for each name, so a record left by an earlier launch cannot satisfy the
        // wait below.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/vepra");
        const QString record = dir.filePath(QStringLiteral("argv.txt"));
        {
            // The block closes the file before the launch: that flushes the script, and Linux
            // refuses to run a file still open for writing.
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            // The script writes its own path and then each argument on a line of its own. It
            // writes to a .part file and renames it at the end, so once the record exists it is
            // complete.
            script.write("#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                         record.toUtf8() + ".part\" && mv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() +
                         "\"\n");
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QString entry = dir.filePath(QStringLiteral("vepra.desktop"));
        {
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(autostartDesktopEntry("Vepra", program.toStdString())));
        }
        QProcess launch;
        launch.start(gio, {QStringLiteral("launch"), entry});
        ASSERT_TRUE(launch.waitForFinished(int(testing_support::kPatience.count())));
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
        // gio can exit before the program it started has written anything, so its exit code alone
        // does not show that the launch worked.
        ASSERT_TRUE(testing_support::waitUntil([&] { return QFile::exists(record); })) << name.toStdString();
        QFile got(record);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        // The first line shows that the path survived all quoting, and the exact match of the
        // whole text shows that --hidden is the only argument.
        EXPECT_EQ(QString::fromUtf8(got.readAll()), program + QStringLiteral("\n--hidden\n")) << name.toStdString();
    }
}

// What an entry names comes back from its text, however the path had to be quoted; an entry
// without Exec names nothing.
TEST(StartEntry, TheProgramAnEntryNamesReadsBackFromItsText) {
    const char* programs[] = {"/usr/bin/vepra",
                              "/opt/My Apps/vepra",
                              "/opt/\"q\"/it's/vepra",
                              "/opt/$HOME/`x`/a\\b",
                              "/opt/100%/vepra",
                              " lead/vepra",
                              "/opt/\u0648\u067e\u0631\u0627 (\u0646\u0633\u062e\u0647)/vepra"};
    for (const char* program : programs) {
        EXPECT_EQ(autostartProgram(autostartDesktopEntry("Vepra", program)), program) << program;
    }
    // An entry in another layout is read too: here Exec is unquoted and the name follows it.
    EXPECT_EQ(autostartProgram("[Desktop Entry]\nExec=/old/vepra --hidden\nName=V\n"), "/old/vepra");
    EXPECT_EQ(autostartProgram("[Desktop Entry]\nName=V\n"), "");
    EXPECT_EQ(autostartProgram(""), "");
}

// An empty CMakeCache.txt in build is enough to mark what lies below it as a build tree, at either
// depth tried here. The programs themselves are not created, so the answer rests on their paths
// and the folders around them.
TEST(StartEntry, OnlyAProgramOutsideBuildTreesAndTheTemporaryFolderCountsAsInstalled) {
    QTemporaryDir root;
    const std::string base = root.path().toStdString();
    QDir().mkpath(root.filePath(QStringLiteral("build/apps/desktop/vepra")));
    QFile cache(root.filePath(QStringLiteral("build/CMakeCache.txt")));
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    QDir().mkpath(root.filePath(QStringLiteral("tmp/x")));
    QDir().mkpath(root.filePath(QStringLiteral("usr/bin")));
    // The temporary folder is passed in rather than looked up, because this whole tree normally
    // lies in the system's temporary folder, which would turn the expected true cases false.
    const std::string temp = base + "/tmp";
    struct Case {
        std::string program;
        bool installed;
    };
    const Case cases[] = {
        {base + "/usr/bin/vepra", true},
        {base + "/opt/vepra/vepra", true},
        {base + "/build/apps/desktop/vepra/vepra", false},
        {base + "/build/vepra", false},
        {base + "/tmp/x/vepra", false},
        {base + "/tmp/vepra", false},
        {base + "/usr/bin/../../tmp/x/vepra", false},
        // Only whole folder names count.
        {base + "/tmpfolder/vepra", true},
    };
    for (const Case& c : cases) EXPECT_EQ(runsFromInstalledLocation(c.program, temp), c.installed) << c.program;
    // The folder must match with or without a separator at its end, since either form can be
    // passed. An empty one excludes nothing, so the same program then counts as installed.
    EXPECT_FALSE(runsFromInstalledLocation(base + "/tmp/x/vepra", temp + "/")) << "a trailing separator";
    EXPECT_TRUE(runsFromInstalledLocation(base + "/tmp/x/vepra", "")) << "no temporary folder";
}

}  // namespace
}  // namespace desktop_platform

// A quoted path ends at its closing quote, or at the end of the text when that quote is missing.
// Blanks ahead of the opening quote are skipped, and an unquoted path stops before the space that
// precedes --hidden.
TEST(StartEntry, TheProgramARunValueStarts) {
    const struct {
        std::string value;
        std::string program;
    } cases[] = {
        {"\"C:\\Users\\مریم\\AppData\\Local\\Programs\\Vepra\\Vepra.exe\" --hidden",
         "C:\\Users\\مریم\\AppData\\Local\\Programs\\Vepra\\Vepra.exe"},
        {"C:\\Tools\\Vepra.exe --hidden", "C:\\Tools\\Vepra.exe"},
        {"  \"C:\\No End", "C:\\No End"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_platform::runValueProgram(c.value), c.program) << c.value;
    // Writing and reading must agree: a path with a space comes back whole, without its quotes or
    // the switch.
    EXPECT_EQ(desktop_platform::runValueProgram(desktop_platform::runValueText("D:\\a b\\Vepra.exe")),
              "D:\\a b\\Vepra.exe");
}

// Only a copy where the installer put it counts as installed; a portable copy anywhere else
// (Downloads, a USB stick, a build) does not.
TEST(StartEntry, OnlyTheInstallersCopyIsAnInstalledWindowsCopy) {
    const std::string local = "C:\\Users\\مریم\\AppData\\Local";
    // With an empty install location, Programs\Vepra under the local folder is what counts. Paths
    // match regardless of letter case, slash direction and a separator at the end. The program
    // must lie directly in the folder, so the copy under old is refused, and so is a bare file
    // name.
    const struct {
        std::string program;
        std::string installLocation;
        bool installed;
    } cases[] = {
        {local + "\\Programs\\Vepra\\Vepra.exe", "", true},
        {"c:/users/مریم/appdata/local/programs/vepra/VEPRA.EXE", "", true},
        {"D:\\Apps\\Vepra\\Vepra.exe", "D:\\Apps\\Vepra\\", true},
        {"D:\\Apps\\Vepra\\Vepra.exe", "d:/apps/vepra", true},
        {"C:\\Users\\مریم\\Downloads\\Vepra-1.0.2-24-win64\\Vepra.exe", local + "\\Programs\\Vepra", false},
        {local + "\\Programs\\Vepra\\old\\Vepra.exe", local + "\\Programs\\Vepra", false},
        {"Vepra.exe", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktop_platform::isInstalledWindowsCopy(c.program, c.installLocation, local, "Vepra"), c.installed)
            << c.program << " with " << c.installLocation;
    }
    // Without an install location or a local folder there is nothing to compare with, so even the
    // path accepted in the first case is refused.
    EXPECT_FALSE(desktop_platform::isInstalledWindowsCopy(local + "\\Programs\\Vepra\\Vepra.exe", "", "", "Vepra"));
}
