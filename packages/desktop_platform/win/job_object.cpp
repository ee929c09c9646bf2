#include "desktop_platform/win/job_object.h"

#include "desktop_platform/win/win32.h"

namespace desktop_platform {

JobObject::JobObject(unsigned long processId) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId));
    if (job && child && AssignProcessToJobObject(job, child)) {
        job_ = job;
    } else if (job) {
        CloseHandle(job);
    }
    if (child) CloseHandle(child);
}

JobObject::~JobObject() {
    if (job_) CloseHandle(static_cast<HANDLE>(job_));
}

void JobObject::terminate(unsigned exitCode) {
    if (job_) TerminateJobObject(static_cast<HANDLE>(job_), exitCode);
}

}  // namespace desktop_platform
