// A route of a million points through the whole window. A 10 ms heartbeat timer on the UI thread
// records the longest gap between its beats: during an import of the route (from the click on
// "Import route" until the map shows it), afterwards while the map is zoomed and dragged for a few
// seconds, and from the showing of a window whose library already holds the route until its
// map shows it; and while the route is edited: the editor opened, a point close up dragged. The
// goal: no gap over 50 ms. The import's memory is printed too: what the process
// holds after it over what it held before, against the file's size and the route's points.
//
//     QT_QPA_PLATFORM=offscreen build/bench/huge_route_bench [points]
#include "features/common/application/common_providers.h"
#include "features/editing/application/route_editor.h"
#include "features/routes/application/active_route.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/route_map_card.h"
#include "features/routes/presentation/routes_page.h"
#include "foundation/storage/atomic_file.h"
#include "route_core/library/route_repository.h"
#include "route_core/parse/route_parser.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"
#include "ui/map/map_view.h"
#include "ui/map/route_edit_map.h"
#include "ui/map/route_map.h"
#include "ui/notice/notice_store.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vepra;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = std::chrono::minutes(10);

// A walk with an altitude and a time at every point, as a watch records it.
QByteArray hugeGpx(int points) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(points) * 100 + 256);
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
        "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>Huge walk</name><trkseg>\n";
    double lat = 52.3, lng = 4.8;
    char line[160];
    for (int i = 0; i < points; ++i) {
        lat += 0.00002 * std::sin(i / 5000.0);
        lng += 0.00002 * std::cos(i / 7000.0);
        const int n = std::snprintf(
            line, sizeof line,
            "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2024-01-%02dT%02d:%02d:%02dZ</time></trkpt>\n", lat,
            lng, 10 + 5 * std::sin(i / 300.0), 1 + i / 86400, (i / 3600) % 24, (i / 60) % 60, i % 60);
        out.append(line, n);
    }
    out += "</trkseg></trk></gpx>\n";
    return out;
}

// The process's resident memory now ("VmRSS") or at its peak ("VmHWM"), in MB.
double residentMb(const QByteArray& field = "VmRSS:") {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(field.size()).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

// Starts the peak's count again from what is resident now.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

QString seededSupport(QTemporaryDir& dir) {
    foundation::writeFileAtomically(dir.path() + QStringLiteral("/notice.json"), ui::NoticeStore::acceptedBytes());
    foundation::writeFileAtomically(dir.path() + QStringLiteral("/language.json"), QByteArray(R"({"language":"en"})"));
    return dir.path();
}

testing_support::AppHarness::Options optionsFor(const QString& support) {
    testing_support::AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    o.configure = [support](ProviderContainer& c) {
        c.override(supportFolderProvider, [support](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support));
        });
    };
    return o;
}

RoutesPage& routesPage(testing_support::AppHarness& h) { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }

// The map card shows the route's line.
bool mapShowsLine(RoutesPage& page) {
    auto* map = page.mapCard()->findChild<ui::RouteMap*>(QStringLiteral("routeMap"));
    return map && map->isVisible() && !map->view()->polylines().empty();
}

// Zooms and drags the map a few times a second for `seconds`, as a user looking at the route.
void useTheMap(RoutesPage& page, double seconds) {
    QElapsedTimer since;
    since.start();
    int step = 0;
    while (since.elapsed() < seconds * 1000) {
        auto* map = page.mapCard()->findChild<ui::RouteMap*>(QStringLiteral("routeMap"));
        if (map) {
            ui::MapView* view = map->view();
            const QPointF at(view->width() / 2.0, view->height() / 2.0);
            if (step % 3 == 2) {
                QTest::mousePress(view, Qt::LeftButton, {}, at.toPoint());
                QTest::mouseMove(view, (at + QPointF(40, 25)).toPoint());
                QTest::mouseRelease(view, Qt::LeftButton, {}, (at + QPointF(40, 25)).toPoint());
            } else {
                const int delta = (step / 3) % 2 == 0 ? 120 : -120;
                QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(view, &wheel);
            }
            ++step;
        }
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(150));
    }
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// With VEPRA_BENCH_SLICES set, every event the UI thread takes longer than 8 ms over (outermost
// only) is printed with its receiver: where a long block comes from.
class SlicedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!log_) return QApplication::notify(receiver, event);
        const auto began = Clock::now();
        const double cpuBegan = threadCpuMs();
        ++depth_;
        const int type = event->type();
        const QByteArray cls = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        bool done = false;
        try {
            done = QApplication::notify(receiver, event);
        } catch (...) {
            --depth_;
            throw;
        }
        --depth_;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        if (depth_ == 0 && ms > 1) {
            char line[300];
            std::snprintf(line, sizeof line, "  %.1f ms (%.1f on the CPU): %s '%s' event %d", ms,
                          threadCpuMs() - cpuBegan, cls.constData(), qPrintable(name), type);
            slices_.push_back(line);
        }
        return done;
    }
    // Called at each beat: prints the slices since the last one when the gap was long.
    void beat(double gapMs) {
        if (log_ && gapMs > 25) {
            std::printf(" gap %.1f ms:\n", gapMs);
            for (const std::string& s : slices_) std::printf("%s\n", s.c_str());
        }
        slices_.clear();
    }

private:
    bool log_ = qEnvironmentVariableIsSet("VEPRA_BENCH_SLICES");
    int depth_ = 0;
    std::vector<std::string> slices_;
};

// The longest gap between beats of a 10 ms timer on this thread while it runs.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (auto* app = dynamic_cast<SlicedApp*>(QCoreApplication::instance()))
                app->beat(std::chrono::duration<double, std::milli>(now - last_).count());
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start(10);
    }
    // Milliseconds, counting the gap still open.
    double stop() {
        timer_.stop();
        longest_ = std::max(longest_, Clock::now() - last_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }

private:
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

}  // namespace

int main(int argc, char** argv) {
    SlicedApp app(argc, argv);
    const int points = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    QTemporaryDir files;
    const QString path = files.path() + QStringLiteral("/huge.gpx");
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(hugeGpx(points)) < 0) return 1;
    }
    const double fileMb = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
    const double pointsMb = static_cast<double>(points) * sizeof(route_core::GeoPoint) / (1024.0 * 1024.0);
    std::printf("route: %d points, file %.1f MB, points %.1f MB in memory\n", points, fileMb, pointsMb);
    Heartbeat beat;

    QTemporaryDir support;
    {
        testing_support::AppHarness h(optionsFor(seededSupport(support)));
        if (!h.start()) return 2;
        RoutesPage& page = routesPage(h);
        h.settle();
        const double before = residentMb();
        {
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly)) return 1;
            h.openDialog().answers.append(PickedFile{QStringLiteral("huge.gpx"), in.readAll()});
        }
        resetPeak();
        const auto began = Clock::now();
        beat.start();
        if (qEnvironmentVariableIsSet("VEPRA_BENCH_SLICES")) std::printf("import:\n");
        QTest::mouseClick(page.importButton(), Qt::LeftButton);
        SelectedRoute& selected = h.container().read(selectedRouteProvider);
        if (!testing_support::waitUntil([&] { return selected.state().has_value() && mapShowsLine(page); }, kLimit)) {
            std::printf("the import did not show the route\n");
            return 3;
        }
        const double importGap = beat.stop();
        const double peak = residentMb("VmHWM:");
        const double importSeconds = std::chrono::duration<double>(Clock::now() - began).count();
        beat.start();
        useTheMap(page, 5);
        const double afterGap = beat.stop();
        h.settle();
        const double after = residentMb();
        // Editing it: from the click on the edit button until the edit map is ready, then from
        // the move close to the middle point through the drag of its handle until the edit is done.
        RouteEditor& editor = h.container().read(routeEditorProvider);
        auto* editButton = page.findChild<QAbstractButton*>(QStringLiteral("editRouteButton"));
        if (!editButton) {
            std::printf("no edit button\n");
            return 3;
        }
        auto editMap = [&] { return page.findChild<ui::RouteEditMap*>(QStringLiteral("routeEditMap")); };
        beat.start();
        const auto editBegan = Clock::now();
        QTest::mouseClick(editButton, Qt::LeftButton);
        if (!testing_support::waitUntil(
                [&] {
                    return editor.state() && editMap() && editMap()->isVisible() && editMap()->view()->isReady() &&
                           !editMap()->preparing();
                },
                kLimit)) {
            std::printf("the edit did not open\n");
            return 3;
        }
        const double openGap = beat.stop();
        const double openSeconds = std::chrono::duration<double>(Clock::now() - editBegan).count();
        ui::RouteEditMap* map = editMap();
        // This walk's points lie a few pixels apart at the closest zoom: a map the size of a
        // small window shows few enough of them for handles.
        h.shell().window()->resize(900, 640);
        testing_support::waitUntil([&] { return map->view()->width() < 520; }, std::chrono::seconds(5));
        std::printf("edit map %d x %d\n", map->view()->width(), map->view()->height());
        // The walk crosses itself: the first of these places where few enough points are in view.
        beat.start();
        std::vector<int> handles;
        for (int place : {points / 2, points / 3, points / 10, points / 100, points - 1000, 500}) {
            map->view()->moveTo(editor.state()->current().points[static_cast<std::size_t>(place)], 18);
            testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
            handles = map->handleIndices().value_or(std::vector<int>{});
            if (!handles.empty()) break;
        }
        // Where the walk crosses itself more points are in view than get handles: the drop is
        // then handed to the editor as a handle's would be.
        const bool dragged = !handles.empty();
        const int index = dragged ? handles[handles.size() / 2] : points / 2;
        const route_core::GeoPoint was = editor.state()->current().points[static_cast<std::size_t>(index)];
        const QPoint from = map->view()->toScreen(was).toPoint();
        if (dragged) {
            ui::RouteEditHandle* handle = map->handleFor(index);
            QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
            for (int step = 1; step <= 6; ++step) {
                const QPoint at = map->view()->mapToGlobal(from + QPoint(0, step * 8));
                QTest::mouseMove(handle, handle->mapFromGlobal(at));
                testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(30));
            }
            QTest::mouseRelease(handle, Qt::LeftButton, {},
                                handle->mapFromGlobal(map->view()->mapToGlobal(from + QPoint(0, 48))));
        } else {
            editor.select(index, {index});
            testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(30));
            editor.move(index, map->view()->toMap(QPointF(from + QPoint(0, 48))), {index});
        }
        if (!testing_support::waitUntil([&] { return editor.state() && editor.state()->at == 1; }, kLimit)) {
            std::printf("the drag did not edit\n");
            return 3;
        }
        // The edit bar's length and the new line's drawing come in meanwhile.
        testing_support::waitUntil([] { return false; }, std::chrono::seconds(2));
        const double dragGap = beat.stop();
        const route_core::GeoRoute& edited = editor.state()->current();
        const bool right = edited.points.size() == static_cast<std::size_t>(points) &&
                           edited.points[static_cast<std::size_t>(index)] != was &&
                           edited.points[static_cast<std::size_t>(index) + 1] ==
                               editor.state()->original().points[static_cast<std::size_t>(index) + 1];
        editor.cancel();
        std::printf("import: shown after %.2f s, longest UI block %.1f ms\n", importSeconds, importGap);
        std::printf("after the import, the map zoomed and dragged for 5 s: longest UI block %.1f ms\n", afterGap);
        std::printf("edit: the edit map ready after %.2f s, longest UI block %.1f ms\n", openSeconds, openGap);
        std::printf("edit: close up, point %d %s and moved%s: longest UI block %.1f ms\n", index,
                    dragged ? "dragged" : "selected", right ? "" : " (WRONG POINT)", dragGap);
        std::printf(
            "memory: %.0f MB before, %.0f MB after the import (+%.0f MB), peak during it %.0f MB (+%.0f MB, "
            "the file's bytes among them); 1.5 x file + points = %.0f MB\n",
            before, after, after - before, peak, peak - before, 1.5 * fileMb + pointsMb);
    }
    {
        // The library from the import above, read at the start of a new window.
        testing_support::AppHarness h(optionsFor(support.path()));
        const auto began = Clock::now();
        if (!h.start()) return 2;
        const double built = std::chrono::duration<double>(Clock::now() - began).count();
        // From the window's first showing: its build is not the route's.
        beat.start();
        RoutesPage& page = routesPage(h);
        if (!testing_support::waitUntil([&] { return mapShowsLine(page); }, kLimit)) {
            std::printf("the start did not show the route\n");
            return 3;
        }
        const double startGap = beat.stop();
        const double startSeconds = std::chrono::duration<double>(Clock::now() - began).count();
        beat.start();
        useTheMap(page, 5);
        const double afterGap = beat.stop();
        std::printf(
            "start with the route in the library: window built in %.2f s, route shown after %.2f s, "
            "longest UI block since the window showed %.1f ms\n",
            built, startSeconds, startGap);
        std::printf("after the start, the map zoomed and dragged for 5 s: longest UI block %.1f ms\n", afterGap);
    }
    return 0;
}
