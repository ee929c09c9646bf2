#include "ui/map/vector/map_workers.h"

#include <QThread>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace ui {

QThreadPool& mapWorkers() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // never deleted: a worker may still finish a tile as the process ends
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    return *pool;
}

void lowerMapWorker() {
    thread_local bool lowered = false;
    if (lowered) return;
    // A thread waiting on the work's future may run it itself (Qt takes it from the queue): the
    // window's own thread must never be lowered so.
    if (!mapWorkers().contains(QThread::currentThread())) return;
    lowered = true;
#ifdef Q_OS_LINUX
    // Linux keeps a nice value per thread, which Qt's thread priorities leave alone for ordinary
    // threads. Two steps: the window's own thread comes first, but the map still gets a fair
    // share beside other programs (ten steps gave a tile a tenth of it under ordinary load).
    const auto self = id_t(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(19, now + 2));
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

}  // namespace ui
