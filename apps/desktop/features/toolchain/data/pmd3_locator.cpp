/*
 * Decides how pymobiledevice3 is started, putting a private virtual environment before a launcher
 * on the search path. find() relies on hasPrivateInstall(), which checks files below venvFolder(),
 * and turns the outcome into a program with its leading words. An empty folder text stands for "no
 * private install" all the way through.
 */
#include "features/toolchain/data/pmd3_locator.h"

#include "features/toolchain/data/process_runner.h"

#include <QDir>
#include <QFileInfo>

namespace vepra {
namespace {

const QString kPackage = QStringLiteral("pymobiledevice3");

}  // namespace

Pmd3Locator::Pmd3Locator(foundation::PathGetter dataFolder, HostPlatform platform)
    : dataFolder_(std::move(dataFolder)), platform_(platform) {}

QString Pmd3Locator::venvFolder() const {
    // An unset getter must not be called. An empty folder stops below, as joining it would give
    // "/pymobiledevice3" at the root of the file system.
    if (!dataFolder_) return {};
    const QString folder = dataFolder_();
    if (folder.isEmpty()) return {};
    return QDir::cleanPath(folder + QLatin1Char('/') + kPackage);
}

QString Pmd3Locator::pythonIn(const QString& venvFolder, HostPlatform platform) {
    if (platform == HostPlatform::windows) return venvFolder + QStringLiteral("/Scripts/python.exe");
    return venvFolder + QStringLiteral("/bin/python");
}

QString Pmd3Locator::venvPython() const {
    const QString folder = venvFolder();
    return folder.isEmpty() ? QString() : pythonIn(folder, platform_);
}

bool Pmd3Locator::hasPrivateInstall() const {
    const QString folder = venvFolder();
    if (folder.isEmpty() || !QFileInfo(venvPython()).isFile()) return false;
    // The package's own folder in the environment's site-packages: an environment whose pip
    // failed has the interpreter but not this.
    const QString main = kPackage + QStringLiteral("/__main__.py");
    // Windows keeps packages in one Lib folder; elsewhere the folder carries the Python version,
    // such as lib/python3.12, so every python3* folder is tried.
    if (platform_ == HostPlatform::windows) {
        return QFileInfo(folder + QStringLiteral("/Lib/site-packages/") + main).isFile();
    }
    const QDir lib(folder + QStringLiteral("/lib"));
    for (const QString& version : lib.entryList({QStringLiteral("python3*")}, QDir::Dirs)) {
        if (QFileInfo(lib.filePath(version) + QStringLiteral("/site-packages/") + main).isFile()) return true;
    }
    return false;
}

std::optional<ToolCommand> Pmd3Locator::find() const {
    if (hasPrivateInstall()) {
        const QString python = venvPython();
        // On Windows the path gets backslashes; replace() edits in place, hence the copy of the
        // const text.
        return ToolCommand{
            platform_ == HostPlatform::windows ? QString(python).replace(QLatin1Char('/'), QLatin1Char('\\')) : python,
            {QStringLiteral("-m"), kPackage},
            true};
    }
    // The launcher is the tool itself, so no "-m" words lead.
    if (const std::optional<QString> launcher = which(kPackage)) return ToolCommand{*launcher, {}, false};
    return std::nullopt;
}

// A missing tool thus shows up when it is started, not here.
ToolCommand Pmd3Locator::findOrBareName() const { return find().value_or(ToolCommand{kPackage, {}, false}); }

}  // namespace vepra
