#include "ui/map/map_view.h"
#include "ui/map/vector/map_workers.h"
#include "ui/map/vector/vector_tile_layer.h"

#include "map_test_support.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

using namespace map_test;
using namespace std::chrono_literals;

namespace {

// Tiles drawn by workers: a renderer that waits until the test lets it go, and records where it
// ran and which tiles it was told to stop.
struct HeldRenderer {
    // Workers still running when a test ends are let go and waited for: they use this object.
    ~HeldRenderer() {
        gate.release(1000);
        ui::mapWorkers().waitForDone();
    }
    QSemaphore gate;
    std::mutex mutex;
    int calls = 0;
    bool onUiThread = false;
    int stopped = 0;

    ui::VectorTileLayerOptions::Render render(QThread* ui) {
        return [this, ui](const ui::TileRenderJob& job, const std::atomic_bool& cancelled) {
            {
                std::lock_guard lock(mutex);
                ++calls;
                onUiThread = onUiThread || QThread::currentThread() == ui;
            }
            // Waits for the test, or for the layer to give up on the tile.
            while (!gate.tryAcquire(1, 20)) {
                if (cancelled.load()) {
                    std::lock_guard lock(mutex);
                    ++stopped;
                    return QImage();
                }
            }
            gate.release();  // one opening lets every held tile through
            QImage image(int(256 * job.target.pixelRatio), int(256 * job.target.pixelRatio),
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(10, 200, 30));
            return image;
        };
    }
    int callCount() {
        std::lock_guard lock(mutex);
        return calls;
    }
    int stoppedCount() {
        std::lock_guard lock(mutex);
        return stopped;
    }
};

class TileJobs : public MapServerFixture {
public:
    // Four tiles are held in workers at once, so the map's pool needs room for them however few
    // cores the machine has.
    void SetUp() override {
        MapServerFixture::SetUp();
        poolSize_ = ui::mapWorkers().maxThreadCount();
        ui::mapWorkers().setMaxThreadCount(std::max(poolSize_, 8));
    }
    void TearDown() override {
        ui::mapWorkers().setMaxThreadCount(poolSize_);
        MapServerFixture::TearDown();
    }
    std::shared_ptr<const ui::LoadedMapStyle> style() {
        auto loaded = std::make_shared<ui::LoadedMapStyle>();
        loaded->theme = ui::vt::MapTheme::read(smallStyle("unused"));
        loaded->providers["openmaptiles"] =
            ui::VectorTileProvider{QString::fromStdString(base()) + "/tiles/{z}/{x}/{y}.pbf", 14, "test"};
        return loaded;
    }
    int tileRequests() const {
        int n = 0;
        for (const auto& r : server.requests()) n += r.path.startsWith("/tiles/") ? 1 : 0;
        return n;
    }

private:
    int poolSize_ = 0;
};

}  // namespace

TEST_F(TileJobs, PaintingNeverDrawsATileItselfAndShowsItWhenTheWorkerIsDone) {
    HeldRenderer held;
    ui::VectorTileLayerOptions options;
    options.render = held.render(QThread::currentThread());
    ui::MapView view;
    view.setInitialCenter(pt(0.0, 0.0), 14);
    auto* layer = new ui::VectorTileLayer(style(), options);
    view.setBaseLayer(layer);
    showAt(view, 256, 256);
    ASSERT_TRUE(testing_support::waitUntil([&] {
        view.grab();  // every paint returns though the renderer is held
        return held.callCount() >= 1;
    }));
    EXPECT_EQ(view.grab().toImage().pixelColor(128, 128), QColor(0xE6, 0xEA, 0xEE));  // nothing drawn yet
    EXPECT_FALSE(held.onUiThread);
    held.gate.release();
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return view.grab().toImage().pixelColor(128, 128) == QColor(10, 200, 30); }));
    EXPECT_FALSE(held.onUiThread);
    EXPECT_EQ(layer->jobsCancelled(), 0);
}

TEST_F(TileJobs, AMovedCameraStopsTheWorkersOfTilesItLeft) {
    HeldRenderer held;
    ui::VectorTileLayerOptions options;
    options.render = held.render(QThread::currentThread());
    ui::MapView view;
    view.setInitialCenter(pt(0.0, 0.0), 14);
    auto* layer = new ui::VectorTileLayer(style(), options);
    view.setBaseLayer(layer);
    showAt(view, 256, 256);
    ASSERT_TRUE(testing_support::waitUntil([&] {
        view.grab();
        return held.callCount() == 4;  // the four tiles around the centre, each held in the renderer
    }));
    EXPECT_EQ(layer->jobsRunning(), 4);
    view.moveTo(pt(40.0, 40.0), 14);
    view.grab();
    EXPECT_EQ(layer->jobsCancelled(), 4);
    ASSERT_TRUE(testing_support::waitUntil([&] { return held.stoppedCount() == 4; }));
    held.gate.release();
    ASSERT_TRUE(testing_support::waitUntil([&] {
        return view.grab().toImage().pixelColor(128, 128) == QColor(10, 200, 30);  // the new place draws
    })) << layer->jobsRunning()
        << " running, " << layer->jobsStarted() << " started, " << held.callCount() << " calls, " << tileRequests()
        << " requests";
}

TEST_F(TileJobs, TilesAreDrawnAtTheSizeTheyTakeOnScreenAndDrawnAgainWhenTheZoomChanges) {
    std::mutex mutex;
    std::vector<double> sides;
    ui::VectorTileLayerOptions options;
    options.render = [&](const ui::TileRenderJob& job, const std::atomic_bool&) {
        {
            std::lock_guard lock(mutex);
            sides.push_back(job.target.sizePx);
        }
        const int device = int(std::ceil(job.target.sizePx * job.target.pixelRatio));
        QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(job.target.pixelRatio);
        image.fill(QColor(10, 200, 30));
        return image;
    };
    auto drawnAt = [&](double side) {
        std::lock_guard lock(mutex);
        return std::any_of(sides.begin(), sides.end(), [side](double s) { return std::abs(s - side) < 1e-6; });
    };
    ui::MapView view;
    view.setInitialCenter(pt(0.0, 0.0), 14.3);
    auto* layer = new ui::VectorTileLayer(style(), options);
    view.setBaseLayer(layer);
    showAt(view, 256, 256);
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return view.grab().toImage().pixelColor(128, 128) == QColor(10, 200, 30); }));
    EXPECT_TRUE(drawnAt(256 * std::exp2(0.3)));
    EXPECT_FALSE(drawnAt(256));

    view.moveTo(pt(0.0, 0.0), 14.4);
    // The tiles drawn for the last zoom stand in, scaled, while they are drawn for this one.
    EXPECT_EQ(view.grab().toImage().pixelColor(128, 128), QColor(10, 200, 30));
    ASSERT_TRUE(testing_support::waitUntil([&] {
        view.grab();
        return drawnAt(256 * std::exp2(0.4)) && layer->jobsRunning() == 0;
    }));
    const int started = layer->jobsStarted();
    view.grab();
    EXPECT_EQ(layer->jobsStarted(), started);  // drawn once for a zoom, not on every paint
}

TEST_F(TileJobs, AFailedTileIsAskedForAgainWithGrowingPauses) {
    int refused = 0;
    server.setHandler([&](const testing_support::RecordedRequest& r) {
        if (r.path.startsWith("/tiles/") && refused < 3) {
            ++refused;
            return testing_support::FakeReply::text(500, "busy");
        }
        return MapServerFixture::answer(r);
    });
    ui::VectorTileLayerOptions options;
    options.retryFirst = 20ms;
    ui::MapView view;
    view.setInitialCenter(ui::mercator::unproject(QPointF(0.25 + 0.5 / 16384, 0.25 + 0.5 / 16384)), 14);  // one tile
    auto* layer = new ui::VectorTileLayer(style(), options);
    view.setBaseLayer(layer);
    showAt(view, 64, 64);
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return view.grab().toImage().pixelColor(32, 32) != QColor(0xE6, 0xEA, 0xEE); }));
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(tileRequests(), 4);

    struct Case {
        int attempt;
        std::chrono::milliseconds delay;
    } cases[] = {{1, 1000ms}, {2, 2000ms}, {3, 4000ms}, {9, 256000ms}, {10, 300000ms}, {40, 300000ms}};
    for (const auto& c : cases) {
        EXPECT_EQ(ui::VectorTileLayer::retryDelay(c.attempt, ui::VectorTileLayerOptions{}), c.delay) << c.attempt;
    }
}

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

TEST(MapWorkers, DrawOnThreadsOfTheirOwnJustBelowTheUiThreadsPriority) {
    auto niceOfThisThread = [] { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); };
    const int ui = niceOfThisThread();
    QThreadPool* pool = nullptr;
    QSemaphore ran;
    QFuture<int> worker = ui::runOnMapWorkers([&pool, &ran, niceOfThisThread] {
        pool =
            QThreadPool::globalInstance()->contains(QThread::currentThread()) ? QThreadPool::globalInstance() : nullptr;
        const int nice = niceOfThisThread();
        ran.release();
        return nice;
    });
    // Not a wait on the future, which may run the work on this thread when the workers are busy.
    ran.acquire();
    worker.waitForFinished();
    EXPECT_EQ(pool, nullptr);  // the shared pool stays free for other work
    // Below the window's thread, but only slightly: not below every other program of the desktop.
    if (ui < 19) {
        EXPECT_GT(worker.result(), ui);
    }
    EXPECT_LE(worker.result(), std::min(19, ui + 2));
    EXPECT_EQ(niceOfThisThread(), ui);
    EXPECT_GE(ui::mapWorkers().maxThreadCount(), 1);
}

// With every worker busy, a wait on the work's future runs it on the waiting thread.
TEST(MapWorkers, WorkRunByTheWaitingThreadLeavesThatThreadsPriorityAlone) {
    auto niceOfThisThread = [] { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); };
    const int ui = niceOfThisThread();
    QSemaphore busy;
    QSemaphore release;
    const int workers = ui::mapWorkers().maxThreadCount();
    std::vector<QFuture<void>> blockers;
    for (int i = 0; i < workers; ++i) {
        blockers.push_back(ui::runOnMapWorkers([&] {
            busy.release();
            release.acquire();
        }));
    }
    busy.acquire(workers);
    QThread* ranOn = nullptr;
    QFuture<void> work = ui::runOnMapWorkers([&ranOn] { ranOn = QThread::currentThread(); });
    work.waitForFinished();
    release.release(workers);
    for (QFuture<void>& blocker : blockers) blocker.waitForFinished();
    ASSERT_EQ(ranOn, QThread::currentThread()) << "Qt ran the work on a worker after all";
    EXPECT_EQ(niceOfThisThread(), ui);
}
#endif
