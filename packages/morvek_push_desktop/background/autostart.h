#pragma once

#include "foundation/core/errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace morvek_push {

// A child program that failed; the message is its error output.
class ProcessException : public foundation::Exception {
public:
    ProcessException(QString program, QString message)
        : foundation::Exception(std::move(message)), program_(std::move(program)) {}
    const QString& program() const { return program_; }
    QString toString() const override { return program_ + QStringLiteral(": ") + message(); }

private:
    QString program_;
};

// What a finished child process left.
struct AutostartProcessResult {
    int exitCode = 0;
    QString errorOutput;
};

struct AutostartOptions {
    enum class Form { windowsRegistry, xdgAutostart };
    Form form =
#ifdef Q_OS_WIN
        Form::windowsRegistry;
#else
        Form::xdgAutostart;
#endif
    // Windows: runs the reg tool and waits for it; none runs %SystemRoot%\System32\reg.exe.
    std::function<QCoro::Task<AutostartProcessResult>(QString program, QStringList arguments)> run;
    // Linux: the configuration folder that holds autostart/; none: $XDG_CONFIG_HOME or ~/.config.
    QString configHome;
    // Linux: the temporary folder, from which no entry is made; none: the system's.
    QString temporaryFolder;
    // Windows: the folder the installer recorded; none: the current user's uninstall entry of
    // the application's name (its InstallLocation).
    std::function<QString()> installLocation;
    // Windows: the local application data folder, under which the installer's default folder
    // lies; none: %LOCALAPPDATA%.
    QString localAppData;
    // Windows: the current Run value of the application's name (none when there is none), and
    // its removal; none: the current user's hive.
    std::function<std::optional<QString>()> readRunValue;
    std::function<void()> removeRunValue;
};

// The program runs from a build tree or the temporary folder: no start-up entry names it.
class NotInstalledException : public foundation::Exception {
public:
    enum class Kind { buildOrTemporary, portable };
    explicit NotInstalledException(const QString& program, Kind kind = Kind::buildOrTemporary)
        : foundation::Exception((kind == Kind::portable
                                     ? QStringLiteral("a copy the installer did not put in place: ")
                                     : QStringLiteral("the program runs from a build or temporary folder: ")) +
                                program) {}
    QString toString() const override { return message(); }
};

// The start-up entry that starts the program hidden with the user's session: the current user's
// Run value on Windows, an XDG autostart entry elsewhere. Written anew at every start, naming the
// running program, and only for an installed copy: on Windows the installer's (a portable copy
// unpacked from the ZIP never names itself), on Linux one run from where it was installed, never
// from a build tree or the temporary folder.
class Autostart {
public:
    Autostart(QString applicationName, QString executable, AutostartOptions options = {});

    // Fails with ProcessException carrying reg's error output, or FileSystemException. A program
    // that is not installed fails with NotInstalledException; an entry that names a program gone
    // from its place, or this very one, is removed then, since nothing replaces it.
    QCoro::Task<void> enable();

    // The autostart entry's path (Linux form).
    QString entryPath() const;

private:
    void removeStaleEntry() const;
    void removeStaleRunValue() const;

    QString name_;
    QString executable_;
    AutostartOptions options_;
};

}  // namespace morvek_push
