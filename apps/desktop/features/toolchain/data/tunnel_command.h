#pragma once

#include "features/toolchain/data/host_platform.h"
#include "features/toolchain/data/pmd3_locator.h"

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

// The Start-Process call that starts the tunnel service with administrator rights: the tool's
// program with its leading arguments and `remote tunneld` (not daemonized: the tool daemonizes
// only on Unix).
QString tunnelStartScript(const ToolCommand& tool);

// Windows: PowerShell by its absolute system path with the script as -EncodedCommand, so no
// folder on the search path and no re-parsing of the command text can change what runs.
// Linux: the elevator (pkexec) by its absolute path with the tool's program by its absolute path
// and every argument as its own item, so root runs the very interpreter and package the user's
// install has.
CommandLine tunnelStartCommand(const ToolCommand& tool, HostPlatform platform, const QString& windowsFolder,
                               const QString& elevator = QStringLiteral("/usr/bin/pkexec"));

// The same start as a line a user can type in a terminal (with sudo on Linux), for when the
// elevated start cannot be made or the service stops at once.
QString manualTunnelCommandLine(const ToolCommand& tool, HostPlatform platform);

// The Windows folder (C:\Windows) as the system reports it; empty elsewhere.
QString systemWindowsFolder();

}  // namespace vepra
