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

TEST(StartEntry, RunValueAndRegArguments) {
    EXPECT_EQ(runValueText("C:\\Program Files\\Vepra\\Vepra.exe"), "\"C:\\Program Files\\Vepra\\Vepra.exe\" --hidden");
    const std::vector<std::string> expected = {"add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                                               "/v",  "Vepra",
                                               "/t",  "REG_SZ",
                                               "/d",  "\"C:\\V.exe\" --hidden",
                                               "/f"};
    EXPECT_EQ(regAddArguments("Vepra", "\"C:\\V.exe\" --hidden"), expected);
}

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
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString program = folder + QStringLiteral("/vepra");
        const QString record = dir.filePath(QStringLiteral("argv.txt"));
        {
            QFile script(program);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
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
        ASSERT_TRUE(testing_support::waitUntil([&] { return QFile::exists(record); }))
            << name.toStdString();
        QFile got(record);
        ASSERT_TRUE(got.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(got.readAll()), program + QStringLiteral("\n--hidden\n")) << name.toStdString();
    }
}

}  // namespace
}  // namespace desktop_platform
