/*
 * Checks how the elevated start of `remote tunneld` is put together on each platform, from the
 * quoting of one path up to the whole command line. The Windows tests build on each other: first
 * the quoting, then the script that embeds it, then the PowerShell call that carries the script as
 * Base64. One of them goes on to run the arguments found in that script against a fake tool. The
 * others compare values only, so they need neither PowerShell nor an elevation prompt.
 */
#include "features/toolchain/data/tunnel_command.h"

#include "features/toolchain/data/process_runner.h"
#include "testing/fake_tools.h"
#include "testing/run_task.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace vepra {
namespace {

// PowerShell takes the curly quotes U+2018 to U+201B as string delimiters just like the ASCII one,
// so each has to be doubled with itself. Left single, the quote in O'Brien would close the string
// and the rest of the path would be parsed as script.
TEST(TunnelCommand, PowerShellQuotingKeepsEveryPathLiteral) {
    struct Case {
        QString path;
        QString quoted;
    } cases[] = {
        {"C:\\Users\\Ana\\pymobiledevice3.exe", "'C:\\Users\\Ana\\pymobiledevice3.exe'"},
        {"C:\\Users\\O'Brien\\p.exe", "'C:\\Users\\O''Brien\\p.exe'"},
        {QString::fromUtf8("C:\\Users\\O\u2019Brien\\p.exe"), QString::fromUtf8("'C:\\Users\\O\u2019\u2019Brien\\p.exe'")},
        {QString::fromUtf8("\u2018a\u201Ab\u201B"), QString::fromUtf8("'\u2018\u2018a\u201A\u201Ab\u201B\u201B'")},
        // Single-quoted strings expand nothing, so these stay as they are.
        {"C:\\$(x)\\p.exe", "'C:\\$(x)\\p.exe'"},
        {"C:\\a`b\\p.exe", "'C:\\a`b\\p.exe'"},
    };
    // All cases share this line, so the path is streamed to tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(powershellSingleQuoted(c.path), c.quoted) << c.path.toStdString();
}

// With 'Stop', an error in Start-Process reaches the catch block, which writes the bare message to
// stderr and turns it into exit code 1. The script is compared as a whole, so a change of spacing
// or order in the builder has to be made here too. The second case shows the tool's own leading
// arguments staying ahead of `remote tunneld`, each as its own quoted item.
TEST(TunnelCommand, StartProcessScriptStartsTunneldWithoutDaemonizingAndReportsFailuresPlainly) {
    // Daemonizing is Unix-only: on Windows `tunneld -d` dies at once while PowerShell exits 0.
    EXPECT_EQ(tunnelStartScript(ToolCommand{"C:\\Users\\O'Brien\\Scripts\\pymobiledevice3.exe"}),
              "$ErrorActionPreference = 'Stop'; try { Start-Process -Verb RunAs -WindowStyle Hidden -FilePath "
              "'C:\\Users\\O''Brien\\Scripts\\pymobiledevice3.exe' -ArgumentList 'remote','tunneld' } catch { "
              "[Console]::Error.WriteLine($_.Exception.Message); exit 1 }");
    // The application's own install: its interpreter runs the package, elevated.
    EXPECT_EQ(tunnelStartScript(ToolCommand{"C:\\Users\\Ana\\AppData\\Local\\Vepra\\pymobiledevice3\\Scripts\\python.exe",
                                            {"-m", "pymobiledevice3"}, true}),
              "$ErrorActionPreference = 'Stop'; try { Start-Process -Verb RunAs -WindowStyle Hidden -FilePath "
              "'C:\\Users\\Ana\\AppData\\Local\\Vepra\\pymobiledevice3\\Scripts\\python.exe' -ArgumentList "
              "'-m','pymobiledevice3','remote','tunneld' } catch { [Console]::Error.WriteLine($_.Exception.Message); "
              "exit 1 }");
}

TEST(TunnelCommand, WindowsRunsPowerShellByItsSystemPathWithAnEncodedScript) {
    // U+2019 lies outside ASCII, so the round trip below also proves that the encoding keeps such
    // letters.
    const QString tool = QString::fromUtf8("C:\\Users\\O\u2019Brien\\p.exe");
    const CommandLine cmd = tunnelStartCommand(ToolCommand{tool}, HostPlatform::windows, "D:\\Win");
    EXPECT_EQ(cmd.program, "D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    // Stops the test here on a wrong count, since the lines below index the list.
    ASSERT_EQ(cmd.arguments.size(), 3);
    EXPECT_EQ(cmd.arguments[0], "-NoProfile");
    EXPECT_EQ(cmd.arguments[1], "-EncodedCommand");
    // -EncodedCommand expects Base64 over UTF-16LE. Each code unit takes two bytes, hence the
    // halved size, and the explicit length is needed because the bytes carry no UTF-16 terminator.
    const QByteArray bytes = QByteArray::fromBase64(cmd.arguments[2].toLatin1());
    const QString decoded = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    EXPECT_EQ(decoded, tunnelStartScript(ToolCommand{tool}));
    // An empty Windows directory falls back to C:\Windows.
    EXPECT_EQ(tunnelStartCommand(ToolCommand{tool}, HostPlatform::windows, "").program,
              "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

// What the elevated process gets on Windows, replayed against a pymobiledevice3 that behaves as
// the real one does there: `tunneld -d` fails at once (daemonizing is Unix-only).
TEST(TunnelCommand, TheWindowsStartGivesTunneldArgumentsItAcceptsThere) {
    testing_support::FakeTools fake({"pymobiledevice3"});
    fake.setOption("pmd3.os", "windows");
    const CommandLine cmd = tunnelStartCommand(ToolCommand{"C:\\Tools\\pymobiledevice3.exe"}, HostPlatform::windows, "");
    const QByteArray bytes = QByteArray::fromBase64(cmd.arguments[2].toLatin1());
    const QString script = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    // Captures the run of quoted items after -ArgumentList and stops at the space before the
    // closing brace, giving 'remote','tunneld'. This and the split at commas rely on items without
    // quotes or commas of their own.
    const QRegularExpressionMatch list =
        QRegularExpression(QStringLiteral("-ArgumentList ((?:'[^']*',?)+)")).match(script);
    ASSERT_TRUE(list.hasMatch()) << script.toStdString();
    QStringList arguments;
    // Drops the surrounding quotes: 'remote' is 8 characters with them, so 6 are taken from index
    // 1.
    for (const QString& item : list.captured(1).split(QLatin1Char(','))) arguments << item.mid(1, item.size() - 2);
    EXPECT_EQ(arguments, (QStringList{"remote", "tunneld"}));

    SystemProcessRunner runner;
    // In the foreground it stays up until it is ended.
    const quint16 port = [] {
        // Port 0 lets the system pick a free port. The probe closes when the lambda returns, which
        // frees the number for the fake.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }();
    fake.setOption("tunneld.port", QByteArray::number(port));
    auto started = testing_support::runTask(runner.start(fake.toolPath("pymobiledevice3"), arguments));
    // No value means the 300 ms ran out with the process still up; an exit code here would mean
    // that it had refused the arguments.
    EXPECT_EQ(testing_support::runTask(started->waitForExit(std::chrono::milliseconds(300))), std::nullopt);
    // The wait after the kill lets this process end before the same tool is run again.
    started->kill();
    testing_support::runTask(started->waitForExit());
    // The form the start used to pass, for the record: refused there.
    const ProcessResult daemonized = testing_support::runTask(
        runner.run(fake.toolPath("pymobiledevice3"), arguments << "-d", testing_support::kPatience));
    // The `<<` in the call above changed `arguments` itself, so the list ends in "-d" from there
    // on.
    EXPECT_EQ(daemonized.exitCode, 1);
    EXPECT_TRUE(daemonized.stderrText.contains("daemonizing is only supported on unix platforms"));
}

// pkexec gets the program and its arguments as a list with no shell between, so the apostrophe in
// o'brien needs no quoting.
TEST(TunnelCommand, LinuxRunsPkexecWithAnArgumentList) {
    EXPECT_EQ(tunnelStartCommand(ToolCommand{"/home/o'brien/.local/bin/pymobiledevice3"}, HostPlatform::linuxOs, ""),
              (CommandLine{"/usr/bin/pkexec", {"/home/o'brien/.local/bin/pymobiledevice3", "remote", "tunneld", "-d"}}));
    // Root runs the user's own interpreter by its path, so it imports the very same package.
    const ToolCommand own{"/home/ana/.local/share/Vepra/pymobiledevice3/bin/python", {"-m", "pymobiledevice3"}, true};
    EXPECT_EQ(tunnelStartCommand(own, HostPlatform::linuxOs, "", "/opt/bin/pkexec"),
              (CommandLine{"/opt/bin/pkexec", {own.program, "-m", "pymobiledevice3", "remote", "tunneld", "-d"}}));
}

// This text is meant for a shell, so quoting matters again, but only where a path needs it. In the
// first case '\'' closes the string, adds an escaped apostrophe and opens it again, while the
// plain /usr/local path stays bare. Windows gets double quotes around the path with a space, and
// no sudo.
TEST(TunnelCommand, TheLineAUserCanTypeInstead) {
    EXPECT_EQ(manualTunnelCommandLine(ToolCommand{"/home/o'brien/v/bin/python", {"-m", "pymobiledevice3"}, true},
                                      HostPlatform::linuxOs),
              "sudo '/home/o'\\''brien/v/bin/python' -m pymobiledevice3 remote tunneld");
    EXPECT_EQ(manualTunnelCommandLine(ToolCommand{"/usr/local/bin/pymobiledevice3"}, HostPlatform::linuxOs),
              "sudo /usr/local/bin/pymobiledevice3 remote tunneld");
    EXPECT_EQ(manualTunnelCommandLine(ToolCommand{"C:\\Users\\Ana Maria\\python.exe", {"-m", "pymobiledevice3"}, true},
                                      HostPlatform::windows),
              "\"C:\\Users\\Ana Maria\\python.exe\" -m pymobiledevice3 remote tunneld");
}

}  // namespace
}  // namespace vepra
