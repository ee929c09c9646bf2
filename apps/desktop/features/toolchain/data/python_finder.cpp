/*
 * Finds the Python launchers on the search path and turns what an interpreter says about itself
 * into a typed answer. No interpreter is started here: a caller takes each candidate, runs its
 * path with the leading arguments, `-c` and the query script, then hands the standard output to
 * the parser. The script and the parser share the JSON field names, so a change to one needs the
 * same change to the other. No state is kept between calls.
 */
#include "features/toolchain/data/python_finder.h"

#include "features/toolchain/data/process_runner.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVersionNumber>

namespace vepra {

QList<PythonCandidate> pythonCandidates() {
    const QStringList names = currentHostPlatform() == HostPlatform::windows
                                  ? QStringList{QStringLiteral("python"), QStringLiteral("py")}
                                  : QStringList{QStringLiteral("python3"), QStringLiteral("python")};
    QList<PythonCandidate> candidates;
    for (const QString& name : names) {
        const std::optional<QString> path = which(name);
        if (!path) continue;
        PythonCandidate c{*path, {}};
        // `py -3` asks the launcher for a Python 3. The argument is kept apart from the path
        // because it must come before `-c`.
        if (name == QLatin1String("py")) c.leading << QStringLiteral("-3");
        candidates << c;
    }
    return candidates;
}

bool isStoreAlias(const QString& path) {
    QString p = path;
    // Forward slashes are turned first, so both spellings of a Windows path match the one pattern.
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return p.contains(QLatin1String("\\Microsoft\\WindowsApps\\"), Qt::CaseInsensitive);
}

QString pythonQueryScript() {
    // One line, single quotes only: it passes through the Windows command line as one argument.
    return QStringLiteral(
        "import json, os, sys, sysconfig, importlib.util as u; "
        "g = getattr(sysconfig, 'get_preferred_scheme', None); "
        "print(json.dumps({'executable': sys.executable, "
        "'version': '%d.%d.%d' % tuple(sys.version_info[:3]), "
        "'venv': all(u.find_spec(m) is not None for m in ('venv', 'ensurepip')), "
        "'userScripts': sysconfig.get_path('scripts', g('user') if g else os.name + '_user') or ''}))");
}

std::optional<PythonInstall> parsePythonAnswer(const QString& standardOutput) {
    // The last line that holds an object: a site hook may print before it.
    const QStringList lines = standardOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Read from the end, and the first object met decides: if it lacks a text `executable` or
    // `version`, the answer is none and earlier lines are not tried. Trimming also drops the
    // carriage return of Windows line ends.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QJsonDocument doc = QJsonDocument::fromJson(it->trimmed().toUtf8());
        if (!doc.isObject()) continue;
        const QJsonObject o = doc.object();
        if (!o.value(QLatin1String("executable")).isString() || !o.value(QLatin1String("version")).isString()) {
            return std::nullopt;
        }
        PythonInstall p;
        p.executable = o.value(QLatin1String("executable")).toString();
        p.version = o.value(QLatin1String("version")).toString();
        p.canMakeVenv = o.value(QLatin1String("venv")).toBool();
        p.userScripts = o.value(QLatin1String("userScripts")).toString();
        // An embedded interpreter may leave it empty; then there is nothing to run.
        if (p.executable.isEmpty()) return std::nullopt;
        return p;
    }
    return std::nullopt;
}

// Compared number by number, so 3.10 counts as later than 3.9. Text with no leading number gives
// an empty version, which is lower than 3.9 and so unsupported.
bool isSupportedPython(const QString& version) { return QVersionNumber::fromString(version) >= QVersionNumber(3, 9); }

}  // namespace vepra
