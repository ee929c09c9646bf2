// The route list through the whole window, at 10, 1,000 and 10,000 saved routes: the start until
// the list shows every route, a click on a route until the window has repainted, and an import
// until the new route is shown selected. The import is timed from the library's change (after the
// parse and the save) and also as a whole; the parse alone is timed apart for comparison.
// Goals at 10,000 routes: the list shown under 1 s, a click repainted under 16 ms, an import added
// under 50 ms after the parse.
//
//     QT_QPA_PLATFORM=offscreen build-release/bench/route_list_bench
#include "features/common/application/common_providers.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "foundation/storage/atomic_file.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/export/gpx_writer.h"
#include "route_core/geo/geodesy.h"
#include "route_core/library/route_repository.h"
#include "route_core/parse/route_parser.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"
#include "ui/notice/notice_store.h"
#include "ui/widgets/route_card.h"

#if __has_include("features/routes/presentation/route_list_model.h")
#include "features/routes/presentation/route_list_model.h"
#include "ui/widgets/card_list_view.h"
// Defined only when the model header exists in the tree being built. It decides at compile time
// whether routeIdAt and clickRoute go through a model and its view or through one RouteCard widget
// per route, so the same benchmark builds against either list.
#define VEPRA_ROUTE_LIST_MODEL 1
#endif

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

namespace {

using namespace vepra;
using Clock = std::chrono::steady_clock;

// Generous: the list of widgets this replaces took minutes at 10,000 routes.
constexpr auto kLimit = std::chrono::minutes(30);

// Sleeps between events, so the wait takes no core from the work it measures.
bool waitFor(const std::function<bool()>& done) {
    // False means the limit ran out, so callers turn it into a benchmark error instead of
    // recording a time.
    return testing_support::waitUntil(done, kLimit);
}

// Lets every queued paint and deferred deletion run.
void flush() {
    // Deferred deletions are asked for by type because a plain pass can leave them until control
    // returns to an event loop. Posted events follow, and processEvents then takes what remains,
    // such as window system events and whatever the first two calls have queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Blocks until the task is done and hands back its result, which lets the seeding loop save one
// route after another. The task is moved because QCoro tasks cannot be copied.
template <class T>
T finished(QCoro::Task<T> task) {
    return testing_support::runTask(std::move(task));
}

// Builds a winding track of points 25 m apart, the same for the same arguments. The seed shifts
// the starting point and the phase of the bends: seed 100 starts at 52.303, 4.811, since 100 % 97
// is 3 and 100 % 89 is 11. With 60 points the line is 59 steps long, about 1.5 km; with 2000 it is
// about 50 km.
QByteArray trackGpx(const QString& name, int seed, int points) {
    std::vector<route_core::GeoPoint> line;
    route_core::GeoPoint p;
    p.lat = 52.30 + (seed % 97) * 1e-3;
    p.lng = 4.80 + (seed % 89) * 1e-3;
    for (int i = 0; i < points; ++i) {
        line.push_back(p);
        p = route_core::destination(p, 40.0 * std::sin((i + seed) / 7.0), 25.0);
    }
    return route_core::GpxWriter::track(name, line);
}

// A support folder holding `count` saved routes, made once per count and shared by the runs.
QString seededSupport(int count) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    // A count not seen before gets a null pointer here, which marks the folder as still to be
    // seeded. The map is static, so the folders last until the program exits and are removed then.
    auto& dir = folders[count];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        route_core::RouteRepository repo = route_core::routeRepositoryIn(
            foundation::fixedPath(dir->path() + QStringLiteral("/routes")), foundation::systemClock());
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Walk %1").arg(i);
            const QByteArray gpx = trackGpx(name, i, 60);
            const QString file = QStringLiteral("walk-%1.gpx").arg(i);
            // Each route is parsed from its own GPX bytes before it is saved, so the library holds
            // what the parser makes of the file, not the points it was generated from.
            finished(repo.save(gpx, file, name, route_core::parseUsableRouteFile(gpx, file)));
        }
        foundation::writeFileAtomically(dir->path() + QStringLiteral("/notice.json"), ui::NoticeStore::acceptedBytes());
        foundation::writeFileAtomically(dir->path() + QStringLiteral("/language.json"), QByteArray(R"({"language":"en"})"));
    }
    return dir->path();
}

// Options for a harness whose application reads the seeded folder for `count`. The lambda runs
// later than this function, so it holds its own copies of the path and of `more`.
testing_support::AppHarness::Options optionsFor(int count, std::function<void(ProviderContainer&)> more = {}) {
    testing_support::AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    const QString support = seededSupport(count);
    o.configure = [support, more](ProviderContainer& c) {
        c.override(supportFolderProvider, [support](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support));
        });
        // Runs after the override, so a provider that `more` reads already finds the seeded
        // folder. BM_ImportRoute depends on this when it reads the routes provider.
        if (more) more(c);
    };
    return o;
}

// The cast is dereferenced unchecked: call it only after start() has succeeded and while the
// routes page is the current one.
RoutesPage& routesPage(testing_support::AppHarness& h) { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }

// How many routes the list shows, whichever way it is built.
int shownRows(RouteListColumn& column) {
    // An item view is asked for its model's row count, with 0 while it has no model. Without such
    // a view the cards are counted, after deferred deletions have run so that cards on their way
    // out are not included.
    if (auto* view = column.findChild<QAbstractItemView*>()) return view->model() ? view->model()->rowCount() : 0;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return static_cast<int>(column.findChildren<ui::RouteCard*>().size());
}

// The row must exist. Callers first wait until shownRows has reached the number they need.
QString routeIdAt(RouteListColumn& column, int row) {
#ifdef VEPRA_ROUTE_LIST_MODEL
    return column.model()->route(row).id;
#else
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return column.cards().at(row)->route().id;
#endif
}

void clickRoute(RouteListColumn& column, int row) {
#ifdef VEPRA_ROUTE_LIST_MODEL
    QAbstractItemView* view = column.view();
    const QModelIndex index = column.model()->index(row);
    // visualRect is relative to the viewport, so the row is scrolled into view first; otherwise
    // the click could land outside the visible area. The click goes to the viewport because that
    // is the widget where an item view receives its mouse events.
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
#else
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(column.cards().at(row), Qt::LeftButton);
#endif
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_WindowStart(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Seeds before the loop, so the optionsFor call in each run finds the folder ready.
    seededSupport(count);
    for (auto _ : state) {
        testing_support::AppHarness h(optionsFor(count));
        // The harness is already built when the clock starts, and the time is recorded before it
        // is torn down, so neither is counted. Each run gets a new harness and therefore a full
        // start.
        const auto start = Clock::now();
        if (!h.start()) {
            state.SkipWithError("the window did not start");
            return;
        }
        RouteListColumn& column = *routesPage(h).listColumn();
        if (!waitFor([&] { return shownRows(column) == count; })) {
            state.SkipWithError("the list did not show every route");
            return;
        }
        flush();
        // SetIterationTime takes seconds: 850 ms is passed as 0.85.
        state.SetIterationTime(msSince(start) / 1000.0);
    }
    state.counters["routes"] = count;
}

void BM_ClickRoute(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // One window serves all the clicks, so its start and the first filling of the list stay
    // outside the measured times.
    testing_support::AppHarness h(optionsFor(count));
    if (!h.start()) {
        state.SkipWithError("the window did not start");
        return;
    }
    RouteListColumn& column = *routesPage(h).listColumn();
    SelectedRoute& selected = h.container().read(selectedRouteProvider);
    if (!waitFor([&] { return shownRows(column) == count; })) {
        state.SkipWithError("the list did not show every route");
        return;
    }
    flush();
    int row = 0;
    for (auto _ : state) {
        // Alternates between rows 1 and 2, so each click has to change the selection. Clicking the
        // selected row again would meet the wait below at once and measure nothing. With 10 routes
        // the rows are 1, 2, 1, 2, 1, 2; the remainder keeps the row within a shorter list.
        row = row == 1 ? 2 % count : 1 % count;
        // Looked up before the clock starts, so finding the id is not part of the click.
        const QString id = routeIdAt(column, row);
        const auto start = Clock::now();
        clickRoute(column, row);
        if (!waitFor([&] { return selected.state() == std::optional<QString>(id); })) {
            state.SkipWithError("the click did not select the route");
            return;
        }
        flush();
        state.SetIterationTime(msSince(start) / 1000.0);
        // The map loads the route afterwards; that is not the click's repaint.
        state.PauseTiming();
        h.settle();
        state.ResumeTiming();
    }
    state.counters["routes"] = count;
}

void BM_ImportRoute(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Timed from the library's change, before any screen hears of it.
    std::optional<Clock::time_point> changedAt;
    // Declared before the harness, like changedAt, because the slot below refers to both and they
    // must outlive the objects that can call it.
    std::size_t lastSize = 0;
    testing_support::AppHarness h(optionsFor(count, [&](ProviderContainer& c) {
        Routes& routes = c.read(routesProvider);
        // Qt calls slots in the order they were connected, so connecting during configuration puts
        // this one ahead of those connected later.
        QObject::connect(&routes, &Notifier::changed, [&routes, &changedAt, &lastSize] {
            const SavedRouteList* list = routes.state().valueOrNull();
            const std::size_t size = list ? list->size() : 0;
            // Only growth from a non-empty list counts as an import. With 1,000 routes the first
            // load goes from 0 to 1,000 and is ignored, the import to 1,001 sets the time, and the
            // removal back to 1,000 does not.
            if (size > lastSize && lastSize != 0) changedAt = Clock::now();
            lastSize = size;
        });
    }));
    if (!h.start()) {
        state.SkipWithError("the window did not start");
        return;
    }
    RoutesPage& page = routesPage(h);
    RouteListColumn& column = *page.listColumn();
    Routes& routes = h.container().read(routesProvider);
    SelectedRoute& selected = h.container().read(selectedRouteProvider);
    if (!waitFor([&] { return shownRows(column) == count; })) {
        state.SkipWithError("the list did not show every route");
        return;
    }
    flush();
    const QByteArray gpx = trackGpx(QStringLiteral("Imported walk"), 7, 2000);
    double whole = 0;
    double parse = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto parseStart = Clock::now();
        // DoNotOptimize keeps the compiler from dropping a parse whose result is not used.
        benchmark::DoNotOptimize(route_core::parseUsableRouteFile(gpx, QStringLiteral("imported.gpx")));
        parse += msSince(parseStart);
        // Cleared for each run, so a time left by the previous import cannot be taken for this
        // one.
        changedAt.reset();
        // The answer has to be queued before the click, which makes the page ask for a file.
        h.openDialog().answers.append(PickedFile{QStringLiteral("imported.gpx"), gpx});
        state.ResumeTiming();
        const auto start = Clock::now();
        QTest::mouseClick(page.importButton(), Qt::LeftButton);
        if (!waitFor([&] {
                // The row count is tested first, so row 0 exists by the time its id is read. The
                // import is complete when the list has one more row and the selected route is the
                // one at the top.
                return shownRows(column) == count + 1 && selected.state() && selected.state() == routeIdAt(column, 0);
            })) {
            state.SkipWithError("the import did not show the route");
            return;
        }
        flush();
        const auto end = Clock::now();
        whole += std::chrono::duration<double, std::milli>(end - start).count();
        ++runs;
        // If the click comes at 0 ms, the library changes at 300 ms and the repaint ends at 340
        // ms, this records 40 ms while `whole` grows by 340. Without a recorded change the time is
        // 0.
        state.SetIterationTime(changedAt ? std::chrono::duration<double>(end - *changedAt).count() : 0.0);
        // The seeded library stays as it was for the next run.
        state.PauseTiming();
        // Copied before the removal, which may change the selection.
        const QString id = *selected.state();
        auto removing = routes.remove(id);
        testing_support::runTask(std::move(removing));
        // The next run waits for count + 1 rows, so the list must be back at count first or that
        // wait could be met by the old row.
        waitFor([&] { return shownRows(column) == count; });
        h.settle();
        state.ResumeTiming();
    }
    state.counters["routes"] = count;
    state.counters["whole_ms"] = runs ? whole / runs : 0;
    state.counters["parse_ms"] = runs ? parse / runs : 0;
}

}  // namespace

// Manual time makes the value given to SetIterationTime the reported one. The iteration counts are
// fixed, so the library does not repeat runs to reach a minimum time.
BENCHMARK(BM_WindowStart)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClickRoute)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_ImportRoute)->Arg(10)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // Must exist before any benchmark runs, since they all create widgets.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
