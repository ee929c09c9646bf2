/*
 * Ties child processes to a Windows job object, so that closing the job's handle ends them. A
 * child created with the suspended flag can be assigned first and resumed afterwards, so none of
 * its code runs outside the job.
 */
#include "desktop_platform/win/job_object.h"

#include "desktop_platform/win/win32.h"

#include <tlhelp32.h>

namespace desktop_platform {

JobObject::JobObject(Children children) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // With silent breakaway, processes started by a member stay outside the job and outlive it.
    if (children == Children::leave) limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    job_ = job;
}

// A failed assignment does not throw; the job then stays empty.
JobObject::JobObject(unsigned long processId) : JobObject() { assign(processId); }

JobObject::~JobObject() {
    if (job_) CloseHandle(static_cast<HANDLE>(job_));
}

bool JobObject::assign(unsigned long processId) {
    if (!job_) return false;
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId));
    if (!child) return false;
    const bool placed = AssignProcessToJobObject(static_cast<HANDLE>(job_), child) != 0;
    CloseHandle(child);
    // Stays true once a process was placed, even if a later assignment fails.
    holds_ = holds_ || placed;
    return placed;
}

void JobObject::terminate(unsigned exitCode) {
    if (job_ && holds_) TerminateJobObject(static_cast<HANDLE>(job_), exitCode);
}

unsigned long suspendedCreationFlag() { return CREATE_SUSPENDED; }

unsigned long outsideJobCreationFlags() { return CREATE_BREAKAWAY_FROM_JOB | detachedCreationFlags(); }

unsigned long detachedCreationFlags() { return DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP; }

bool resumeProcess(unsigned long processId) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    bool resumed = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    // The snapshot lists the threads of the whole system, so they are filtered by owner.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId) continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (!thread) continue;
        // ResumeThread returns the previous suspend count, or -1 on failure; one resumed thread is
        // enough for success.
        if (ResumeThread(thread) != static_cast<DWORD>(-1)) resumed = true;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return resumed;
}

}  // namespace desktop_platform
