#pragma once

#include "features/toolchain/data/host_platform.h"
#include "foundation/core/errors.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vepra {

class ProcessTree;

// A variable name to value map as children get it.
using Environment = QMap<QString, QString>;

// The system could not create the process (no such program, access refused), or refused an
// argument before creating it.
class ProcessStartException : public foundation::Exception {
public:
    ProcessStartException(QString executable, QStringList arguments, QString message, int errorCode);
    const QString& executable() const { return executable_; }
    const QStringList& arguments() const { return arguments_; }
    int errorCode() const { return errorCode_; }
    QString toString() const override;

private:
    QString executable_;
    QStringList arguments_;
    int errorCode_;
};

// A child outlived the time it was given and was killed.
class ProcessTimeoutException : public foundation::TimeoutException {
public:
    // With what the child had printed by then: a tool that waits without end (for a tap on the
    // phone) may have said what it waits for.
    ProcessTimeoutException(const QString& executable, std::chrono::milliseconds limit, QString stdoutText = {},
                            QString stderrText = {});
    const QString& stdoutText() const { return stdoutText_; }
    const QString& stderrText() const { return stderrText_; }

private:
    QString stdoutText_;
    QString stderrText_;
};

struct ProcessResult {
    int exitCode = 0;
    QString stdoutText;
    QString stderrText;
    bool operator==(const ProcessResult&) const = default;
};

// A started child. Its output is drained as it arrives and passed on through the signals.
// Destroying it while the child runs ends the child's whole tree.
class RunningProcess : public QObject {
    Q_OBJECT
public:
    ~RunningProcess() override;

    qint64 pid() const { return pid_; }
    bool hasExited() const { return exitCode_.has_value(); }
    // Whether it has written to standard output yet.
    bool hasOutput() const { return sawOutput_; }
    // The exit code once ended; -1 when the child was killed or crashed.
    std::optional<int> exitCode() const { return exitCode_; }

    QCoro::Task<int> waitForExit();
    // None when the child still runs after `limit`.
    QCoro::Task<std::optional<int>> waitForExit(std::chrono::milliseconds limit);

    // Ends the child and everything it started; nothing once it has ended.
    void kill();

    // Writes to the child's standard input; nothing once it has ended. A child that reads
    // requests from its input (the iPhone helper) ends when `closeInput` closes it.
    void write(const QByteArray& data);
    void closeInput();

    // Completes once the child has written to standard output or has ended, or after `limit`.
    QCoro::Task<void> waitForOutputOrExit(std::chrono::milliseconds limit);
    // Completes once the child has written to either stream or has ended, or after `limit`.
    QCoro::Task<void> waitForSpeech(std::chrono::milliseconds limit);

signals:
    void standardOutput(const QByteArray& data);
    void standardError(const QByteArray& data);
    void exited(int exitCode);
    // The first standard output, or the end.
    void progressed();
    // The first output on either stream, or the end.
    void spoke();

private:
    friend class SystemProcessRunner;
    RunningProcess(const QString& executable, const QStringList& arguments, const Environment& environment);
    void onFinished(int code, QProcess::ExitStatus status);

    QProcess* process_;
    std::unique_ptr<ProcessTree> tree_;
    qint64 pid_ = 0;
    std::optional<int> exitCode_;
    bool killed_ = false;
    bool sawOutput_ = false;
    bool spoke_ = false;
};

// Every child the application drives is started here: no shell, the program's working folder,
// one fixed environment.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Started, not awaited; fails with ProcessStartException.
    virtual QCoro::Task<std::unique_ptr<RunningProcess>> start(QString executable, QStringList arguments) = 0;
    // Started and awaited; with a limit, a child still running then is killed and the call fails
    // with ProcessTimeoutException. The exit code is not looked at.
    virtual QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                                           std::optional<std::chrono::milliseconds> limit = std::nullopt) = 0;
};

class SystemProcessRunner final : public ProcessRunner {
public:
    // The program's environment with PATH replaced by the search path and Python's output
    // unbuffered; made once, at first use.
    static const Environment& environment();
    // The search path for the program's current environment, anew at each read.
    static QStringList searchPath();

    QCoro::Task<std::unique_ptr<RunningProcess>> start(QString executable, QStringList arguments) override;
    QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                                   std::optional<std::chrono::milliseconds> limit = std::nullopt) override;

private:
    static std::unique_ptr<RunningProcess> launch(const QString& executable, const QStringList& arguments);
};

// The program's current environment as a map.
Environment currentEnvironment();

// The folders tools are looked up in, in order (see the .cpp for both rule sets).
QStringList searchPathFor(const Environment& environment, HostPlatform platform = currentHostPlatform());

// `environment` with its PATH entry (matched without case on Windows) set to the search path,
// and PYTHONUNBUFFERED set, so a Python tool's output reaches the application as it is printed.
// Python tools also write UTF-8 (PYTHONIOENCODING). pymobiledevice3's device variables are left out.
Environment childEnvironmentFor(const Environment& environment, HostPlatform platform = currentHostPlatform());

// pymobiledevice3's variables that choose a phone or the way to it, which the application
// always gives as arguments: none of them reaches a child.
const QStringList& pmd3DeviceVariables();

// The file names tried for a tool's bare name, in order.
QStringList candidateNames(const QString& name, HostPlatform platform = currentHostPlatform());

// The first folder/candidate path for which `exists` holds; none when no path matches.
std::optional<QString> whichIn(const QString& name, const QStringList& folders,
                               const std::function<bool(const QString&)>& exists,
                               HostPlatform platform = currentHostPlatform());

// A tool's bare name to the full path of the first match on the search path.
std::optional<QString> which(const QString& name);

// Python's launcher: "python" then "py" on Windows, "python3" then "python" on Linux.
std::optional<QString> whichPython();

// The bare name Python is started under when none is found.
QString pythonFallbackName(HostPlatform platform = currentHostPlatform());

// Refuses arguments that cmd.exe would re-parse when the target is a batch file (Windows only).
void checkArgumentsForTarget(const QString& executable, const QStringList& arguments,
                             HostPlatform platform = currentHostPlatform());

}  // namespace vepra
