#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace ui {

// The threads that draw the map's tiles and place its labels, apart from the shared pool so a busy
// map never holds up other work. They leave a core to the UI thread and run below its priority:
// while tiles are drawn, a frame waits for no tile.
QThreadPool& mapWorkers();

// Lowers the calling worker thread below the UI thread, once per thread.
void lowerMapWorker();

template <class Work>
auto runOnMapWorkers(Work work) {
    return QtConcurrent::run(&mapWorkers(), [work = std::move(work)]() mutable {
        lowerMapWorker();
        return work();
    });
}

}  // namespace ui
