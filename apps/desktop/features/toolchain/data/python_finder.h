#pragma once

#include "features/toolchain/data/host_platform.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vepra {

// A Python interpreter as it describes itself.
struct PythonInstall {
    // sys.executable: the interpreter itself, not a launcher or shim in front of it.
    QString executable;
    QString version;
    // Whether `-m venv` can make an environment with pip (Debian keeps that in python3-venv).
    bool canMakeVenv = false;
    // Where `pip install --user` puts launchers, as sysconfig says.
    QString userScripts;
    bool operator==(const PythonInstall&) const = default;
};

// One way to start a Python found on the search path.
struct PythonCandidate {
    QString path;
    QStringList leading;
    bool operator==(const PythonCandidate&) const = default;
};

// The launchers tried in order: python then the py launcher (as `py -3`) on Windows, python3
// then python elsewhere.
QList<PythonCandidate> pythonCandidates();

// The Microsoft Store's app execution alias (or the Store's Python behind it), under
// ...\Microsoft\WindowsApps\. The alias opens the Store instead of running anything, and the
// Store's Python sees the data folder through a private copy, so neither is used.
bool isStoreAlias(const QString& path);

// The program `-c` runs to describe the interpreter (Python 3.4 and later answer; an older one is
// found without a version).
QString pythonQueryScript();

// The query's answer; none when it is not the object the script prints.
std::optional<PythonInstall> parsePythonAnswer(const QString& standardOutput);

// Whether the version is one pymobiledevice3 supports (3.9 and later).
bool isSupportedPython(const QString& version);

}  // namespace vepra
