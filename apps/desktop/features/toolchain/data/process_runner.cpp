#include "features/toolchain/data/process_runner.h"

#include "features/common/data/signal_wait.h"
#include "features/toolchain/data/command_line_safety.h"
#include "features/toolchain/data/process_tree.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QProcessEnvironment>
#include <QTimer>

#include <coroutine>
#include <memory>

namespace vepra {

Q_LOGGING_CATEGORY(lcToolchain, "vepra.toolchain", QtInfoMsg)

namespace {

const QStringList kPythonVersions = {QStringLiteral("314"), QStringLiteral("313"), QStringLiteral("312"),
                                     QStringLiteral("311"), QStringLiteral("310"), QStringLiteral("39")};

// Windows matches variable names without regard to case.
QString lookup(const Environment& env, const QString& name, HostPlatform platform) {
    if (platform == HostPlatform::linuxOs) return env.value(name);
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    }
    return {};
}

bool hasVariable(const Environment& env, const QString& name, HostPlatform platform) {
    if (platform == HostPlatform::linuxOs) return env.contains(name);
    for (auto it = env.cbegin(); it != env.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QChar listSeparator(HostPlatform platform) { return platform == HostPlatform::windows ? u';' : u':'; }
QChar folderSeparator(HostPlatform platform) { return platform == HostPlatform::windows ? u'\\' : u'/'; }

bool fileExists(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return false;
    return currentHostPlatform() == HostPlatform::windows || info.isExecutable();
}

QString decode(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

}  // namespace

ProcessStartException::ProcessStartException(QString executable, QStringList arguments, QString message, int errorCode)
    : Exception(std::move(message)),
      executable_(std::move(executable)),
      arguments_(std::move(arguments)),
      errorCode_(errorCode) {}

QString ProcessStartException::toString() const {
    return QStringLiteral("ProcessException: %1\n  Command: %2 %3")
        .arg(message(), executable_, arguments_.join(QLatin1Char(' ')));
}

ProcessTimeoutException::ProcessTimeoutException(const QString& executable, std::chrono::milliseconds limit,
                                                 QString stdoutText, QString stderrText)
    : TimeoutException(QStringLiteral("%1 did not end within %2 ms").arg(executable).arg(limit.count())),
      stdoutText_(std::move(stdoutText)),
      stderrText_(std::move(stderrText)) {}

RunningProcess::RunningProcess(const QString& executable, const QStringList& arguments, const Environment& environment)
    : process_(new QProcess(this)) {
    QProcessEnvironment env;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) env.insert(it.key(), it.value());
    process_->setProcessEnvironment(env);
    process_->setProgram(executable);
    process_->setArguments(arguments);
    ProcessTree::prepare(*process_);
    connect(process_, &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray data = process_->readAllStandardOutput();
        const bool first = !sawOutput_ && !data.isEmpty();
        if (first) sawOutput_ = true;
        emit standardOutput(data);
        if (first) emit progressed();
        if (first && !std::exchange(spoke_, true)) emit spoke();
    });
    connect(process_, &QProcess::readyReadStandardError, this, [this] {
        const QByteArray data = process_->readAllStandardError();
        emit standardError(data);
        if (!data.isEmpty() && !std::exchange(spoke_, true)) emit spoke();
    });
    connect(process_, &QProcess::finished, this, &RunningProcess::onFinished);
    // Standard input stays an open pipe that is never written: a tool that waits for input
    // (as location commands do until they are told to stop) keeps running.
    process_->start(QIODevice::ReadWrite);
    if (!process_->waitForStarted(-1)) {
        const QString message = process_->errorString();
        const int code = static_cast<int>(process_->error());
        process_->disconnect(this);
        throw ProcessStartException(executable, arguments, message, code);
    }
    pid_ = process_->processId();
    tree_ = std::make_unique<ProcessTree>(*process_);
    // The program's file name only: its arguments may carry a phone's id or a place.
    qCDebug(lcToolchain).noquote() << "started" << QFileInfo(executable).fileName() << "as process" << pid_;
}

void RunningProcess::write(const QByteArray& data) {
    if (!exitCode_ && process_->state() == QProcess::Running) process_->write(data);
}

void RunningProcess::closeInput() {
    if (!exitCode_ && process_->state() == QProcess::Running) process_->closeWriteChannel();
}

RunningProcess::~RunningProcess() {
    process_->disconnect(this);
    if (!exitCode_ && process_->state() != QProcess::NotRunning) {
        tree_->kill();
        process_->waitForFinished(5000);
    }
}

void RunningProcess::onFinished(int code, QProcess::ExitStatus status) {
    // Whatever is still buffered belongs before the end.
    if (const QByteArray rest = process_->readAllStandardOutput(); !rest.isEmpty()) emit standardOutput(rest);
    if (const QByteArray rest = process_->readAllStandardError(); !rest.isEmpty()) emit standardError(rest);
    // Ended by us: on Windows the job ends it with an ordinary exit code, which is not the tool's.
    exitCode_ = status == QProcess::CrashExit || killed_ ? -1 : code;
    qCDebug(lcToolchain).noquote() << "process" << pid_ << (status == QProcess::CrashExit ? "crashed" : "ended with")
                                   << (status == QProcess::CrashExit ? QString() : QString::number(code));
    // Helpers the child left behind in its group or job end with it.
    if (tree_) tree_->kill();
    // The end first, so whoever waits for the first sign finds it handled; a receiver of it may
    // let go of this object.
    const QPointer<RunningProcess> self(this);
    emit exited(*exitCode_);
    if (!self) return;
    emit progressed();
    if (!std::exchange(spoke_, true)) emit spoke();
}

QCoro::Task<void> RunningProcess::waitForSpeech(std::chrono::milliseconds limit) {
    if (spoke_) co_return;
    SignalWait spoke(this, &RunningProcess::spoke, limit);
    co_await spoke;
}

QCoro::Task<void> RunningProcess::waitForOutputOrExit(std::chrono::milliseconds limit) {
    if (exitCode_ || sawOutput_) co_return;
    SignalWait progressed(this, &RunningProcess::progressed, limit);
    co_await progressed;
}

QCoro::Task<int> RunningProcess::waitForExit() {
    if (!exitCode_) {
        SignalWait exited(this, &RunningProcess::exited, std::nullopt);
        co_await exited;
    }
    co_return exitCode_.value_or(-1);
}

QCoro::Task<std::optional<int>> RunningProcess::waitForExit(std::chrono::milliseconds limit) {
    if (!exitCode_) {
        SignalWait exited(this, &RunningProcess::exited, limit);
        co_await exited;
    }
    // A copy: QCoro moves from an lvalue handed to co_return.
    co_return std::optional<int>(exitCode_);
}

void RunningProcess::kill() {
    if (exitCode_ || !tree_) return;
    killed_ = true;
    tree_->kill();
}

const Environment& SystemProcessRunner::environment() {
    static const Environment env = childEnvironmentFor(currentEnvironment());
    return env;
}

QStringList SystemProcessRunner::searchPath() { return searchPathFor(currentEnvironment()); }

std::unique_ptr<RunningProcess> SystemProcessRunner::launch(const QString& executable, const QStringList& arguments) {
    checkArgumentsForTarget(executable, arguments);
    return std::unique_ptr<RunningProcess>(new RunningProcess(executable, arguments, environment()));
}

QCoro::Task<std::unique_ptr<RunningProcess>> SystemProcessRunner::start(QString executable, QStringList arguments) {
    co_return launch(executable, arguments);
}

QCoro::Task<ProcessResult> SystemProcessRunner::run(QString executable, QStringList arguments,
                                                    std::optional<std::chrono::milliseconds> limit) {
    std::unique_ptr<RunningProcess> process = launch(executable, arguments);
    // A child that is awaited gets no input at all, so a prompt cannot hold it up.
    process->process_->closeWriteChannel();
    QByteArray out;
    QByteArray err;
    QObject::connect(process.get(), &RunningProcess::standardOutput, process.get(),
                     [&out](const QByteArray& d) { out.append(d); });
    QObject::connect(process.get(), &RunningProcess::standardError, process.get(),
                     [&err](const QByteArray& d) { err.append(d); });
    int code = 0;
    if (limit) {
        const std::optional<int> ended = co_await process->waitForExit(*limit);
        if (!ended) {
            process->kill();
            co_await process->waitForExit(std::chrono::seconds(5));
            throw ProcessTimeoutException(executable, *limit, decode(out), decode(err));
        }
        code = *ended;
    } else {
        code = co_await process->waitForExit();
    }
    co_return ProcessResult{code, decode(out), decode(err)};
}

Environment currentEnvironment() {
    Environment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) env.insert(key, system.value(key));
    return env;
}

// Windows: the Android SDK's platform-tools under LOCALAPPDATA, then for Python 3.14 down to 3.9
// the per-machine-style and Scripts folders under LOCALAPPDATA and the per-user Scripts folder
// under APPDATA, then PATH split at ";". Linux: the SDK's platform-tools and pip's per-user
// folder under HOME, then PATH split at ":". Nothing is tested for existence; nothing deduplicated.
QStringList searchPathFor(const Environment& environment, HostPlatform platform) {
    QStringList folders;
    if (platform == HostPlatform::windows) {
        const QString local = lookup(environment, QStringLiteral("LOCALAPPDATA"), platform);
        const QString roaming = lookup(environment, QStringLiteral("APPDATA"), platform);
        if (!local.isEmpty()) folders << local + QStringLiteral("\\Android\\Sdk\\platform-tools");
        for (const QString& v : kPythonVersions) {
            if (!local.isEmpty()) {
                folders << local + QStringLiteral("\\Programs\\Python\\Python") + v;
                folders << local + QStringLiteral("\\Programs\\Python\\Python") + v + QStringLiteral("\\Scripts");
            }
            if (!roaming.isEmpty())
                folders << roaming + QStringLiteral("\\Python\\Python") + v + QStringLiteral("\\Scripts");
        }
    } else {
        const QString home = lookup(environment, QStringLiteral("HOME"), platform);
        if (!home.isEmpty()) {
            folders << home + QStringLiteral("/Android/Sdk/platform-tools");
            folders << home + QStringLiteral("/.local/bin");
        }
    }
    if (hasVariable(environment, QStringLiteral("PATH"), platform)) {
        const QStringList pieces = lookup(environment, QStringLiteral("PATH"), platform).split(listSeparator(platform));
        for (const QString& piece : pieces) {
            if (!piece.isEmpty()) folders << piece;
        }
    }
    return folders;
}

Environment childEnvironmentFor(const Environment& environment, HostPlatform platform) {
    Environment child = environment;
    // The application reads what children print as UTF-8; Python on Windows would write a pipe
    // in the ANSI code page, and escape what that cannot hold (a Persian phone name).
    child.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    const QString path = searchPathFor(environment, platform).join(listSeparator(platform));
    if (platform == HostPlatform::windows) {
        // Windows usually spells it "Path"; a second entry would leave the choice to chance.
        for (auto it = child.begin(); it != child.end();) {
            it = it.key().compare(QLatin1String("PATH"), Qt::CaseInsensitive) == 0 ? child.erase(it) : std::next(it);
        }
    }
    child.insert(QStringLiteral("PATH"), path);
    // pymobiledevice3 takes these as its device options: with one set, every command that names
    // its own way to the phone fails as "mutually exclusive" (exit 2), or goes another way than
    // the one the application chose (cli/cli_common.py).
    for (const QString& name : pmd3DeviceVariables()) {
        for (auto it = child.begin(); it != child.end();) {
            const bool same =
                platform == HostPlatform::windows ? it.key().compare(name, Qt::CaseInsensitive) == 0 : it.key() == name;
            it = same ? child.erase(it) : std::next(it);
        }
    }
    // Python keeps what it prints in a buffer when its output is a pipe: pymobiledevice3's
    // prompt that it holds a position would reach the application only when the tool ends.
    child.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    return child;
}

const QStringList& pmd3DeviceVariables() {
    static const QStringList names{
        QStringLiteral("PYMOBILEDEVICE3_TUNNEL"),           QStringLiteral("PYMOBILEDEVICE3_USERSPACE"),
        QStringLiteral("PYMOBILEDEVICE3_NATIVE"),           QStringLiteral("PYMOBILEDEVICE3_FORCE_TUNNEL"),
        QStringLiteral("PYMOBILEDEVICE3_DEFAULT_FALLBACK"), QStringLiteral("PYMOBILEDEVICE3_UDID")};
    return names;
}

QStringList candidateNames(const QString& name, HostPlatform platform) {
    if (platform == HostPlatform::windows) {
        return {name + QStringLiteral(".exe"), name + QStringLiteral(".cmd"), name + QStringLiteral(".bat"), name};
    }
    return {name};
}

std::optional<QString> whichIn(const QString& name, const QStringList& folders,
                               const std::function<bool(const QString&)>& exists, HostPlatform platform) {
    const QStringList candidates = candidateNames(name, platform);
    for (const QString& folder : folders) {
        for (const QString& candidate : candidates) {
            const QString path = folder + folderSeparator(platform) + candidate;
            if (exists(path)) return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> which(const QString& name) {
    return whichIn(name, searchPathFor(currentEnvironment()), fileExists);
}

std::optional<QString> whichPython() {
    if (currentHostPlatform() == HostPlatform::windows) {
        if (auto p = which(QStringLiteral("python"))) return p;
        return which(QStringLiteral("py"));
    }
    if (auto p = which(QStringLiteral("python3"))) return p;
    return which(QStringLiteral("python"));
}

QString pythonFallbackName(HostPlatform platform) {
    return platform == HostPlatform::windows ? QStringLiteral("python") : QStringLiteral("python3");
}

void checkArgumentsForTarget(const QString& executable, const QStringList& arguments, HostPlatform platform) {
    if (platform != HostPlatform::windows || !isBatchTarget(executable)) return;
    for (const QString& argument : arguments) {
        if (hasBatchMetacharacters(argument)) {
            throw ProcessStartException(
                executable, arguments,
                QStringLiteral("Refused to pass %1 to a batch file: it holds a character cmd.exe would act on")
                    .arg(argument),
                0);
        }
    }
}

}  // namespace vepra
