#pragma once

#include "features/toolchain/data/host_platform.h"

#include <QString>
#include <QStringList>

namespace vepra {

struct CommandLine {
    QString program;
    QStringList arguments;
    bool operator==(const CommandLine&) const = default;
};

// A PowerShell single-quoted string. PowerShell also ends such strings at the typographic quotes
// U+2018 to U+201B, so all five quote characters are doubled.
QString powershellSingleQuoted(const QString& text);

// The Start-Process call that starts the tunnel service with administrator rights.
QString tunnelStartScript(const QString& toolPath);

// Windows: PowerShell by its absolute system path with the script as -EncodedCommand, so no
// folder on the search path and no re-parsing of the command text can change what runs.
// Linux: pkexec by its absolute path with the tool and its arguments as separate items.
CommandLine tunnelStartCommand(const QString& toolPath, HostPlatform platform, const QString& windowsFolder);

// The Windows folder (C:\Windows) as the system reports it; empty elsewhere.
QString systemWindowsFolder();

}  // namespace vepra
