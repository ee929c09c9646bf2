#include "features/toolchain/data/tunnel_command.h"

#include "desktop_platform/common/powershell_command.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vepra {

QString powershellSingleQuoted(const QString& text) {
    return QString::fromStdString(desktop_platform::powershellSingleQuoted(text.toStdString()));
}

QString tunnelStartScript(const QString& toolPath) {
    return QString::fromStdString(desktop_platform::elevatedTunnelScript(toolPath.toStdString()));
}

CommandLine tunnelStartCommand(const QString& toolPath, HostPlatform platform, const QString& windowsFolder) {
    if (platform == HostPlatform::windows) {
        // -EncodedCommand takes the UTF-16LE bytes of the script in base64.
        const std::string encoded =
            desktop_platform::powershellEncodedCommand(desktop_platform::elevatedTunnelScript(toolPath.toStdString()));
        const QString root = windowsFolder.isEmpty() ? QStringLiteral("C:\\Windows") : windowsFolder;
        return {root + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"),
                {QStringLiteral("-NoProfile"), QStringLiteral("-EncodedCommand"), QString::fromStdString(encoded)}};
    }
    return {QStringLiteral("/usr/bin/pkexec"),
            {toolPath, QStringLiteral("remote"), QStringLiteral("tunneld"), QStringLiteral("-d")}};
}

QString systemWindowsFolder() {
#ifdef Q_OS_WIN
    wchar_t buffer[MAX_PATH];
    const UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return QString::fromWCharArray(buffer, static_cast<int>(n));
#endif
    return {};
}

}  // namespace vepra
