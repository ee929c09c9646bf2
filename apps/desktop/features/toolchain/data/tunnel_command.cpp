#include "features/toolchain/data/tunnel_command.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vepra {

QString powershellSingleQuoted(const QString& text) {
    static const QString quotes = QStringLiteral("'\u2018\u2019\u201A\u201B");
    QString out = QStringLiteral("'");
    for (QChar c : text) {
        out += c;
        if (quotes.contains(c)) out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString tunnelStartScript(const QString& toolPath) {
    return QStringLiteral("Start-Process -Verb RunAs -WindowStyle Hidden -FilePath %1 -ArgumentList %2,%3,%4")
        .arg(powershellSingleQuoted(toolPath), powershellSingleQuoted(QStringLiteral("remote")),
             powershellSingleQuoted(QStringLiteral("tunneld")), powershellSingleQuoted(QStringLiteral("-d")));
}

CommandLine tunnelStartCommand(const QString& toolPath, HostPlatform platform, const QString& windowsFolder) {
    if (platform == HostPlatform::windows) {
        const QString script = tunnelStartScript(toolPath);
        // -EncodedCommand takes the UTF-16LE bytes of the script in base64.
        QByteArray utf16(reinterpret_cast<const char*>(script.utf16()), script.size() * 2);
        const QString root = windowsFolder.isEmpty() ? QStringLiteral("C:\\Windows") : windowsFolder;
        return {root + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"),
                {QStringLiteral("-NoProfile"), QStringLiteral("-EncodedCommand"), QString::fromLatin1(utf16.toBase64())}};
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
