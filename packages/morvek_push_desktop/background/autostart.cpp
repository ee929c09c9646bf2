/*
 * Enters the program in the user's start-up list, or refuses to. enable() first decides whether
 * the running executable is an installed copy; if so it writes a Run value through reg.exe or a
 * .desktop file, and if not it clears a stale entry and throws. The form option picks the branch
 * at run time, so both are compiled on every platform, and the native registry helpers do nothing
 * outside Windows. Callbacks and folders set in the options replace the system's own answers.
 */
#include "morvek_push_desktop/background/autostart.h"

#include "desktop_platform/common/start_entry.h"
#ifdef Q_OS_WIN
#include "desktop_platform/win/registry.h"
#endif
#include "foundation/core/errors.h"
#include "foundation/storage/atomic_file.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace morvek_push {
namespace {

// The process and both arguments live in the coroutine's frame, so they last across the waits. A
// program that cannot start throws here, while a nonzero exit code is returned for enable() to
// judge.
QCoro::Task<AutostartProcessResult> runReg(QString program, QStringList arguments) {
    QProcess process;
    auto started = qCoro(process).start(program, arguments);
    const bool ok = co_await std::move(started);
    if (!ok) throw ProcessException(program, QStringLiteral("could not be started"));
    auto finished = qCoro(process).waitForFinished(std::chrono::seconds(30));
    co_await std::move(finished);
    AutostartProcessResult result;
    // A crashed process has no meaningful exit code; -1 makes it fail the caller's test against 0.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.errorOutput = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    co_return result;
}

// The full path keeps PATH and the working folder from deciding which reg runs.
QString systemReg() {
    const QString root =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("SystemRoot"), QStringLiteral("C:\\Windows"));
    return root + QStringLiteral("\\System32\\reg.exe");
}

// The entry's file name: the application's name as a plain lower-case word.
QString entryFileName(const QString& applicationName) {
    // Spaces, dots and slashes are dropped, so the result is a single file name inside autostart/:
    // "My App 2" gives "myapp2.desktop", and a name with nothing usable gives "app.desktop".
    QString name;
    for (QChar c : applicationName.toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')) name += c;
    }
    return (name.isEmpty() ? QStringLiteral("app") : name) + QStringLiteral(".desktop");
}

#ifdef Q_OS_WIN
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Ends in a backslash because the application's name is appended directly as the last key.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
#endif

// Where the installer put the program, from its uninstall entry; empty elsewhere. Read with the
// registry's own calls, which (unlike QSettings) never make the key they look in.
QString recordedInstallLocation(const QString& name) {
#ifdef Q_OS_WIN
    const auto location = desktop_platform::readUserString(kUninstallKey + name.toStdWString(), L"InstallLocation");
    return location ? QString::fromStdWString(*location) : QString();
#else
    Q_UNUSED(name);
    return {};
#endif
}

// None means there is no such value, or no registry at all; removeStaleRunValue then has nothing
// to do.
std::optional<QString> runValue(const QString& name) {
#ifdef Q_OS_WIN
    const auto value = desktop_platform::readUserString(kRunKey, name.toStdWString());
    if (!value) return std::nullopt;
    return QString::fromStdWString(*value);
#else
    Q_UNUSED(name);
    return std::nullopt;
#endif
}

void removeRunValueOf(const QString& name) {
#ifdef Q_OS_WIN
    desktop_platform::deleteUserValue(kRunKey, name.toStdWString());
#else
    Q_UNUSED(name);
#endif
}

}  // namespace

Autostart::Autostart(QString applicationName, QString executable, AutostartOptions options)
    : name_(std::move(applicationName)), executable_(std::move(executable)), options_(std::move(options)) {}

// Both the writing and the stale check go through this path, so they touch the same file. With
// "/home/u/.config" and "My App" it is "/home/u/.config/autostart/myapp.desktop".
QString Autostart::entryPath() const {
    QString home = options_.configHome;
    if (home.isEmpty()) home = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(home).filePath(QStringLiteral("autostart/") + entryFileName(name_));
}

QCoro::Task<void> Autostart::enable() {
    if (options_.form == AutostartOptions::Form::windowsRegistry) {
        const QString installLocation =
            options_.installLocation ? options_.installLocation() : recordedInstallLocation(name_);
        const QString localAppData =
            options_.localAppData.isEmpty()
                ? QProcessEnvironment::systemEnvironment().value(QStringLiteral("LOCALAPPDATA"))
                : options_.localAppData;
        // Qt holds paths with "/", so the executable is turned to backslashes before it is
        // compared with Windows folders.
        if (!desktop_platform::isInstalledWindowsCopy(QDir::toNativeSeparators(executable_).toStdString(),
                                                      installLocation.toStdString(), localAppData.toStdString(),
                                                      name_.toStdString())) {
            // Has to run before the throw, which ends enable() for this copy.
            removeStaleRunValue();
            throw NotInstalledException(QDir::toNativeSeparators(executable_), NotInstalledException::Kind::portable);
        }
        // removeStaleRunValue reads this text back with runValueProgram, so the two must agree on
        // how the program is written in the value.
        const std::string value = desktop_platform::runValueText(QDir::toNativeSeparators(executable_).toStdString());
        QStringList arguments;
        for (const std::string& a : desktop_platform::regAddArguments(name_.toStdString(), value)) {
            arguments << QString::fromStdString(a);
        }
        auto running = options_.run ? options_.run(systemReg(), arguments) : runReg(systemReg(), arguments);
        const AutostartProcessResult result = co_await std::move(running);
        // The exception carries the short name "reg", so it prints as "reg: <error output>".
        if (result.exitCode != 0) throw ProcessException(QStringLiteral("reg"), result.errorOutput);
        co_return;
    }
    const QString temporary = options_.temporaryFolder.isEmpty() ? QDir::tempPath() : options_.temporaryFolder;
    // The paths are passed as the file system's own bytes, in the encoding Qt uses for file names.
    if (!desktop_platform::runsFromInstalledLocation(QFile::encodeName(executable_).toStdString(),
                                                     QFile::encodeName(temporary).toStdString())) {
        removeStaleEntry();
        throw NotInstalledException(executable_);
    }
    const std::string entry = desktop_platform::autostartDesktopEntry(name_.toStdString(), executable_.toStdString());
    foundation::writeFileAtomically(entryPath(), QByteArray::fromStdString(entry));
}

// Removes the value only if its program is gone or is this one. A portable copy that finds an
// installed copy named there, still in place, leaves it alone, so that one keeps starting with the
// session. A value from which no program can be read is kept as well.
void Autostart::removeStaleRunValue() const {
    const std::optional<QString> value = options_.readRunValue ? options_.readRunValue() : runValue(name_);
    if (!value) return;
    const QString named = QString::fromStdString(desktop_platform::runValueProgram(value->toStdString()));
    if (named.isEmpty()) return;
    const QFileInfo program(named);
    // Canonical paths see through links and differing spellings. They are empty for a missing
    // file, so existence is tested first; otherwise two missing files would compare as equal.
    const bool thisOne = program.exists() && program.canonicalFilePath() == QFileInfo(executable_).canonicalFilePath();
    if (!program.exists() || thisOne) {
        if (options_.removeRunValue) {
            options_.removeRunValue();
        } else {
            removeRunValueOf(name_);
        }
    }
}

// The same rule for the .desktop file: a missing file or one naming no program is left as it is,
// and so is an entry for another program that still exists.
void Autostart::removeStaleEntry() const {
    const QString path = entryPath();
    const std::optional<QByteArray> text = foundation::readFileIfExists(path);
    if (!text) return;
    const QString named = QString::fromStdString(desktop_platform::autostartProgram(text->toStdString()));
    if (named.isEmpty()) return;
    const QFileInfo program(named);
    const bool gone = !program.exists();
    const bool thisOne = program.exists() && program.canonicalFilePath() == QFileInfo(executable_).canonicalFilePath();
    if (gone || thisOne) QFile::remove(path);
}

}  // namespace morvek_push
