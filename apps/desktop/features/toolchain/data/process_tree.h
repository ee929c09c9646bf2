#pragma once

#include <QProcess>

#include <memory>

namespace desktop_platform {
class JobObject;
}  // namespace desktop_platform

namespace vepra {

// Keeps a child and everything it starts together, so one kill ends them all: a process group
// on Linux, a job object on Windows.
class ProcessTree {
public:
    // Before start: makes the child the leader of its own group.
    static void prepare(QProcess& process);

    // After a successful start.
    explicit ProcessTree(QProcess& process);
    ~ProcessTree();
    ProcessTree(const ProcessTree&) = delete;
    ProcessTree& operator=(const ProcessTree&) = delete;

    // Ends the child and every descendant still in its group or job.
    void kill();

private:
    QProcess& process_;
    qint64 pid_ = 0;
#ifdef Q_OS_WIN
    std::unique_ptr<desktop_platform::JobObject> job_;
#endif
};

}  // namespace vepra
