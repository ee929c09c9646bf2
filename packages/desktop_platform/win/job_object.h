#pragma once

namespace desktop_platform {

// A job object holding one child process and everything it starts, so ending the job ends the
// whole tree even when the child has already handed work to grandchildren. The job ends its
// processes when its last handle closes, which also happens when the application dies.
class JobObject {
public:
    // An empty job.
    JobObject();
    // A job holding the process already running under this id.
    explicit JobObject(unsigned long processId);
    ~JobObject();
    JobObject(const JobObject&) = delete;
    JobObject& operator=(const JobObject&) = delete;

    // Places the process in the job; false when that failed (the job then holds nothing).
    bool assign(unsigned long processId);
    // Whether a process was placed in the job.
    bool holds() const { return holds_; }
    void terminate(unsigned exitCode = 1);

private:
    void* job_ = nullptr;
    bool holds_ = false;
};

// The process creation flag that starts a child suspended (CREATE_SUSPENDED).
unsigned long suspendedCreationFlag();
// Resumes every thread of a process created suspended; false when none was found.
bool resumeProcess(unsigned long processId);

}  // namespace desktop_platform
