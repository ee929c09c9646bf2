#pragma once

#include "features/toolchain/data/host_platform.h"
#include "foundation/storage/directory_blob_store.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vepra {

// How one tool is started: the program, and the arguments that come before the command's own.
struct ToolCommand {
    QString program;
    QStringList leading;
    bool isPrivate = false;

    QStringList arguments(const QStringList& command) const { return leading + command; }
    bool operator==(const ToolCommand&) const = default;
};

// The pymobiledevice3 the application runs. Its own install is a virtual environment in the
// data folder, run as `<its python> -m pymobiledevice3`, so the search path never decides which
// copy runs and an elevated start imports the very same package. Without it, a launcher on the
// search path is used. Looked up at every call, so an install made meanwhile is found.
class Pmd3Locator {
public:
    // No data folder: the search path only.
    Pmd3Locator() = default;
    explicit Pmd3Locator(foundation::PathGetter dataFolder, HostPlatform platform = currentHostPlatform());

    // The virtual environment's folder; empty without a data folder.
    QString venvFolder() const;
    // Its interpreter (bin/python, or Scripts\python.exe on Windows).
    QString venvPython() const;
    // Whether the environment holds the installed package.
    bool hasPrivateInstall() const;

    // The private install, else the launcher on the search path; none when neither is there.
    std::optional<ToolCommand> find() const;
    // As `find`, else the bare name for the system to resolve.
    ToolCommand findOrBareName() const;

    // The interpreter of a virtual environment folder, for a platform.
    static QString pythonIn(const QString& venvFolder, HostPlatform platform);

private:
    foundation::PathGetter dataFolder_;
    HostPlatform platform_ = currentHostPlatform();
};

}  // namespace vepra
