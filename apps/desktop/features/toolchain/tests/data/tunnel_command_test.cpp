#include "features/toolchain/data/tunnel_command.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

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
    for (const Case& c : cases) EXPECT_EQ(powershellSingleQuoted(c.path), c.quoted) << c.path.toStdString();
}

TEST(TunnelCommand, StartProcessScriptStartsTunneldWithoutDaemonizingAndReportsFailuresPlainly) {
    // Daemonizing is Unix-only: on Windows `tunneld -d` dies at once while PowerShell exits 0.
    EXPECT_EQ(tunnelStartScript("C:\\Users\\O'Brien\\Scripts\\pymobiledevice3.exe"),
              "$ErrorActionPreference = 'Stop'; try { Start-Process -Verb RunAs -WindowStyle Hidden -FilePath "
              "'C:\\Users\\O''Brien\\Scripts\\pymobiledevice3.exe' -ArgumentList 'remote','tunneld' } catch { "
              "[Console]::Error.WriteLine($_.Exception.Message); exit 1 }");
}

TEST(TunnelCommand, WindowsRunsPowerShellByItsSystemPathWithAnEncodedScript) {
    const QString tool = QString::fromUtf8("C:\\Users\\O\u2019Brien\\p.exe");
    const CommandLine cmd = tunnelStartCommand(tool, HostPlatform::windows, "D:\\Win");
    EXPECT_EQ(cmd.program, "D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    ASSERT_EQ(cmd.arguments.size(), 3);
    EXPECT_EQ(cmd.arguments[0], "-NoProfile");
    EXPECT_EQ(cmd.arguments[1], "-EncodedCommand");
    const QByteArray bytes = QByteArray::fromBase64(cmd.arguments[2].toLatin1());
    const QString decoded = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    EXPECT_EQ(decoded, tunnelStartScript(tool));
    EXPECT_EQ(tunnelStartCommand(tool, HostPlatform::windows, "").program,
              "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST(TunnelCommand, LinuxRunsPkexecWithAnArgumentList) {
    EXPECT_EQ(tunnelStartCommand("/home/o'brien/.local/bin/pymobiledevice3", HostPlatform::linuxOs, ""),
              (CommandLine{"/usr/bin/pkexec", {"/home/o'brien/.local/bin/pymobiledevice3", "remote", "tunneld", "-d"}}));
}

}  // namespace
}  // namespace vepra
