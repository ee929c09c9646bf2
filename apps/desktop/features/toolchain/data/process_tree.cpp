#include "features/toolchain/data/process_tree.h"

#ifdef Q_OS_WIN
#include "desktop_platform/win/job_object.h"
#else
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vepra {

void ProcessTree::prepare(QProcess& process) {
#ifdef Q_OS_WIN
    Q_UNUSED(process);
#else
    // Runs in the forked child before exec; setsid is async-signal-safe.
    process.setChildProcessModifier([] { ::setsid(); });
#endif
}

ProcessTree::ProcessTree(QProcess& process) : process_(process), pid_(process.processId()) {
#ifdef Q_OS_WIN
    auto job = std::make_unique<desktop_platform::JobObject>(static_cast<unsigned long>(pid_));
    if (job->holds()) job_ = std::move(job);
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
