#pragma once

namespace desktop_platform {

// A job object holding one child process and everything it starts, so ending the job ends the
// whole tree even when the child has already handed work to grandchildren.
class JobObject {
public:
    explicit JobObject(unsigned long processId);
    ~JobObject();
    JobObject(const JobObject&) = delete;
    JobObject& operator=(const JobObject&) = delete;

    // Whether the process was placed in the job.
    bool holds() const { return job_ != nullptr; }
    void terminate(unsigned exitCode = 1);

private:
    void* job_ = nullptr;
};

}  // namespace desktop_platform
