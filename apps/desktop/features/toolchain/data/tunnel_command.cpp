/*
 * Builds the start of the tunnel service in two forms: a program with an argument list to launch
 * directly, and one line to type in a terminal. The service's arguments come from
 * Pmd3::tunnelService in both, passed through the tool so that its own leading arguments stay in
 * front. The functions keep no state, and the platform is a parameter, so the Windows and Linux
 * forms can both be built on either system.
 */
#include "features/toolchain/data/tunnel_command.h"

#include "desktop_platform/common/powershell_command.h"
#include "features/toolchain/data/pmd3.h"

#include <QRegularExpression>

#include <string>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vepra {
namespace {

std::vector<std::string> utf8(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& s : list) out.push_back(s.toStdString());
    return out;
}

// Text made only of the listed characters passes unchanged. Anything else goes in single quotes,
// the empty string included, because the pattern needs at least one character. An inner quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
QString posixQuoted(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_./:=@%+-]+\\z"));
    if (plain.match(text).hasMatch()) return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString windowsQuoted(const QString& text) {
    // An empty argument needs its quotes, or it would disappear when the words are joined.
    if (!text.contains(QLatin1Char(' ')) && !text.isEmpty()) return text;
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

QString powershellSingleQuoted(const QString& text) {
    return QString::fromStdString(desktop_platform::powershellSingleQuoted(text.toStdString()));
}

QString tunnelStartScript(const ToolCommand& tool) {
    return QString::fromStdString(desktop_platform::elevatedTunnelScript(
        tool.program.toStdString(), utf8(tool.arguments(Pmd3::tunnelService(false)))));
}

CommandLine tunnelStartCommand(const ToolCommand& tool, HostPlatform platform, const QString& windowsFolder,
                               const QString& elevator) {
    if (platform == HostPlatform::windows) {
        // -EncodedCommand takes the UTF-16LE bytes of the script in base64.
        const std::string encoded = desktop_platform::powershellEncodedCommand(tunnelStartScript(tool).toStdString());
        // An empty folder still has to give an absolute program path.
        const QString root = windowsFolder.isEmpty() ? QStringLiteral("C:\\Windows") : windowsFolder;
        return {root + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"),
                {QStringLiteral("-NoProfile"), QStringLiteral("-EncodedCommand"), QString::fromStdString(encoded)}};
    }
    // The elevator is the program here, so the tool's own program becomes its first argument.
    return {elevator, QStringList{tool.program} + tool.arguments(Pmd3::tunnelService(true))};
}

QString manualTunnelCommandLine(const ToolCommand& tool, HostPlatform platform) {
    // Not daemonized on Linux either, unlike the elevated start: the service stays in the
    // terminal, where its errors can be read.
    const QStringList arguments = tool.arguments(Pmd3::tunnelService(false));
    QStringList words;
    if (platform == HostPlatform::windows) {
        words << windowsQuoted(tool.program);
        for (const QString& a : arguments) words << windowsQuoted(a);
        return words.join(QLatin1Char(' '));
    }
    words << QStringLiteral("sudo") << posixQuoted(tool.program);
    for (const QString& a : arguments) words << posixQuoted(a);
    return words.join(QLatin1Char(' '));
}

QString systemWindowsFolder() {
#ifdef Q_OS_WIN
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    // The call returns 0 on failure and the needed size when the buffer is too small, so only a
    // length between the two means the buffer holds a path.
    if (n > 0 && n < MAX_PATH) return QString::fromWCharArray(buffer, static_cast<int>(n));
#endif
    return {};
}

}  // namespace vepra
