#pragma once

namespace desktop_platform {

// A job object holding one child process and everything it starts, so ending the job ends the
// whole tree even when the child has already handed work to grandchildren. The job ends its
// processes when its last handle closes, which also happens when the application dies.
class JobObject {
public:
    // What becomes of the processes that a process in the job starts.
    enum class Children {
        // They join the job and end with it.
        stay,
        // They are left out of it (a tool's long-lived server, such as adb's, must outlive the call
        // that happened to start it).
        leave,
    };

    // An empty job.
    explicit JobObject(Children children = Children::stay);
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
// The creation flags of a process that is to run on its own, outside every job: out of the job its
// parent is in (which that job must allow), without a console, in a process group of its own.
unsigned long outsideJobCreationFlags();
// The same without leaving the parent's job, for a parent whose job does not allow that.
unsigned long detachedCreationFlags();
// Resumes every thread of a process created suspended; false when none was found.
bool resumeProcess(unsigned long processId);

}  // namespace desktop_platform
