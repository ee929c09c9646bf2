#include "features/toolchain/data/process_tree.h"

#ifdef Q_OS_WIN
#include "desktop_platform/win/job_object.h"

#include <QFileInfo>
#include <QSet>
#else
#include <csignal>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vepra {

#ifdef Q_OS_WIN
namespace {

// adb starts its server from whichever call finds none running, as a child of that call; the
// server serves every later call, so it must not end with the job of the call that started it.
bool isAdb(const QProcess& process) {
    return QFileInfo(process.program()).completeBaseName().compare(QLatin1String("adb"), Qt::CaseInsensitive) == 0;
}

// Once per adb: its server is started on its own, outside every job, before the first call needs it.
void startAdbServerOutsideJobs(const QProcess& call) {
    static QSet<QString> started;
    if (started.contains(call.program())) return;
    started.insert(call.program());
    for (const unsigned long flags :
         {desktop_platform::outsideJobCreationFlags(), desktop_platform::detachedCreationFlags()}) {
        QProcess server;
        server.setProgram(call.program());
        server.setArguments({QStringLiteral("start-server")});
        server.setProcessEnvironment(call.processEnvironment());
        server.setCreateProcessArgumentsModifier(
            [flags](QProcess::CreateProcessArguments* arguments) { arguments->flags |= flags; });
        // Leaving the job fails when the job the application runs in forbids it; then the server
        // runs at least outside the jobs of the calls.
        if (server.startDetached()) return;
    }
}

}  // namespace
#else
namespace {

// Runs in a forked copy of the application: only system calls from here on.
[[noreturn]] void guardGroup(pid_t leader, const sigset_t& wake) {
    // Woken when the leader is gone, whether it ended, was killed, or died with the application.
    ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
    if (::getppid() == leader) {
        // Holds none of the leader's pipes, so the tool's output ends when the tool does.
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, 0U, ~0U, 0U) != 0)
#endif
        {
            for (int fd = 0; fd < 4096; ++fd) ::close(fd);
        }
        int signal = 0;
        ::sigwait(&wake, &signal);
    }
    ::kill(-leader, SIGKILL);
    ::_exit(0);
}

}  // namespace
#endif

void ProcessTree::prepare(QProcess& process) {
#ifdef Q_OS_WIN
    if (isAdb(process)) startAdbServerOutsideJobs(process);
    // Created suspended, so the child is in its job before it runs a single instruction (and
    // before it can start anything outside the job); the tree resumes it.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= desktop_platform::suspendedCreationFlag();
    });
#else
    const pid_t application = ::getpid();
    // Runs in the forked child before exec; only async-signal-safe calls.
    process.setChildProcessModifier([application] {
        // Its own group, so one signal reaches everything the tool starts.
        ::setsid();
        // The tool dies with the application, even when the application is killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != application) ::_exit(127);
        // And its group dies with the tool: a guard in the group ends it once its leader is gone,
        // so no helper of the tool outlives it.
        const pid_t leader = ::getpid();
        sigset_t wake;
        sigset_t before;
        ::sigemptyset(&wake);
        ::sigaddset(&wake, SIGUSR1);
        ::sigprocmask(SIG_BLOCK, &wake, &before);
        if (::fork() == 0) guardGroup(leader, wake);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    });
#endif
}

ProcessTree::ProcessTree(QProcess& process) : process_(process), pid_(process.processId()) {
#ifdef Q_OS_WIN
    using Children = desktop_platform::JobObject::Children;
    auto job = std::make_unique<desktop_platform::JobObject>(isAdb(process) ? Children::leave : Children::stay);
    if (job->assign(static_cast<unsigned long>(pid_))) job_ = std::move(job);
    // Resumed whatever happened, so a child outside a job still runs.
    desktop_platform::resumeProcess(static_cast<unsigned long>(pid_));
#endif
}

ProcessTree::~ProcessTree() = default;

void ProcessTree::kill() {
#ifdef Q_OS_WIN
    if (job_) job_->terminate(1);
#else
    // The group outlives its leader while any member lives, so this also reaches orphans.
    if (pid_ > 0) ::kill(static_cast<pid_t>(-pid_), SIGKILL);
#endif
    if (process_.state() != QProcess::NotRunning) process_.kill();
}

}  // namespace vepra
