#include "features/toolchain/data/process_tree.h"

#ifdef Q_OS_WIN
#include <windows.h>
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
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid_));
    if (job && child && AssignProcessToJobObject(job, child)) {
        job_ = job;
    } else if (job) {
        CloseHandle(job);
    }
    if (child) CloseHandle(child);
#endif
}

ProcessTree::~ProcessTree() {
#ifdef Q_OS_WIN
    if (job_) CloseHandle(static_cast<HANDLE>(job_));
#endif
}

void ProcessTree::kill() {
#ifdef Q_OS_WIN
    if (job_) TerminateJobObject(static_cast<HANDLE>(job_), 1);
#else
    // The group outlives its leader while any member lives, so this also reaches orphans.
    if (pid_ > 0) ::kill(static_cast<pid_t>(-pid_), SIGKILL);
#endif
    if (process_.state() != QProcess::NotRunning) process_.kill();
}

}  // namespace vepra
