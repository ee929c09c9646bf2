/*
 * Drives the route library, the active route, the exporter and `savedFileName` against files on
 * disk. Most tests put routes in through `import` or `importBytes`, then compare the list in
 * memory (`listedIds`) with what a read of the disk gives (`diskIds`). `runTask` runs a coroutine
 * to its end; to see a state halfway, a test holds reads at `gate` and polls with `waitUntil`. The
 * list, the selection, the active route and the settings belong to one run, so a change to one is
 * also checked in those that depend on it.
 */
#include "features/routes/tests/routes_fixture.h"

#include "route_core/model/geo_point.h"
#include "route_core/parse/route_parse_exception.h"
#include "route_core/parse/route_parser.h"
#include "testing/corpus.h"
#include "testing/file_size_limit.h"
#include "testing/recording_error_sink.h"
#include "testing/recording_event_sink.h"

#include <QSignalSpy>
#include <QThreadPool>

namespace vepra::routes_test {
namespace {

using route_core::GeoPoint;
using route_core::RouteParseException;
using testing_support::runTask;
using testing_support::waitUntil;

// Adds nothing to the fixture; it gives these tests their own suite name.
class RoutesTest : public RoutesFixture {};

// One library goes through import, drawing, copy, edit and removal in turn, so each expected order
// builds on the steps before it. New routes go to the front, the copy to the end.
TEST_F(RoutesTest, ListAndDiskStayTheSameThroughEveryChange) {
    EXPECT_TRUE(listed().empty());

    const auto first = import(QStringLiteral("Canal walk"));
    EXPECT_EQ(listedIds(), QStringList{first.id});
    const auto second = import(QStringLiteral("Harbour"));
    EXPECT_EQ(listedIds(), (QStringList{second.id, first.id}));
    EXPECT_EQ(listedIds(), diskIds());

    const auto drawn =
        runTask(routes().addDrawn(QStringLiteral("   "), {GeoPoint{52.0, 4.0, {}, {}}, GeoPoint{52.01, 4.01, {}, {}}}));
    // A name of blanks only falls back to "Route", and the file name is made from that result, not
    // from the blanks.
    EXPECT_EQ(drawn.name, QStringLiteral("Route"));
    EXPECT_EQ(drawn.fileName, QStringLiteral("Route.gpx"));
    EXPECT_EQ(listedIds(), (QStringList{drawn.id, second.id, first.id}));
    EXPECT_EQ(listedIds(), diskIds());

    // The copy goes to the end of the list, though a fresh read shows it first.
    const auto copy = runTask(routes().duplicate(first.id));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->name, QStringLiteral("Canal walk copy"));
    EXPECT_EQ(listedIds(), (QStringList{drawn.id, second.id, first.id, copy->id}));
    EXPECT_EQ(diskIds(), (QStringList{copy->id, drawn.id, second.id, first.id}));

    const QStringList before = diskIds();
    // An unknown id gives no copy and leaves the disk as it was, whereas `replaceLine` throws
    // `StateError` for one.
    EXPECT_FALSE(runTask(routes().duplicate(QStringLiteral("nosuchid"))).has_value());
    EXPECT_EQ(diskIds(), before);

    // An edit keeps the entry where it was.
    const auto line = runTask(container->read(routeRepositoryProvider).load(second));
    // Keeps only the two ends, so the point count must be taken again from the new line.
    const auto edited = line.withPoints({line.points.front(), line.points.back()});
    const auto replaced = runTask(routes().replaceLine(second.id, edited));
    EXPECT_EQ(replaced.pointCount, 2);
    EXPECT_EQ(listed()[1], replaced);
    EXPECT_THROW(runTask(routes().replaceLine(QStringLiteral("nosuchid"), edited)), foundation::StateError);

    runTask(routes().remove(second.id));
    EXPECT_EQ(listedIds(), (QStringList{drawn.id, first.id, copy->id}));
    EXPECT_FALSE(QDir(routesPath() + QLatin1Char('/') + second.id).exists());
    // An id that would climb out of the library folder is refused with an exception before the
    // list changes.
    EXPECT_THROW(runTask(routes().remove(QStringLiteral("../x"))), foundation::ArgumentError);
    EXPECT_EQ(listedIds(), (QStringList{drawn.id, first.id, copy->id}));

    // A fresh read agrees with the list, up to the copy's place.
    routes().invalidate();
    EXPECT_EQ(listedIds(), (QStringList{copy->id, drawn.id, first.id}));
}

// The blanks around the name are trimmed before it becomes the file name, giving "To the
// station.gpx", and the two waypoints come back as two stops.
TEST_F(RoutesTest, RoutedRouteIsStoredAsGpxWithItsStops) {
    route_core::GeoRoute route;
    route.name = QStringLiteral("  To the station ");
    route.points = {GeoPoint{52.0, 4.0, {}, {}}, GeoPoint{52.005, 4.004, {}, {}}, GeoPoint{52.01, 4.01, {}, {}}};
    route.waypoints = {route_core::Waypoint{QStringLiteral("Start"), route.points.front(), {}},
                       route_core::Waypoint{QStringLiteral("Station"), route.points.back(), {}}};
    const auto saved = runTask(routes().addRouted(route));
    EXPECT_EQ(saved.name, QStringLiteral("To the station"));
    EXPECT_EQ(saved.fileName, QStringLiteral("To the station.gpx"));
    EXPECT_EQ(saved.stops.size(), 2u);
    EXPECT_EQ(listedIds(), QStringList{saved.id});
}

TEST_F(RoutesTest, FilesWithoutAUsableLineFailWithTheReadersFailureAndChangeNothing) {
    // Set up before the first import, so the event of "Kept" is counted with those of the two
    // failing files: three in all.
    testing_support::ScopedEventSink events;
    const auto kept = import(QStringLiteral("Kept"));
    struct Case {
        const char* fileName;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        // Every track point at one place: the reader yields one point, which no path can use.
        {"same.gpx", gpxTrack(QStringLiteral("Same"), {{52.0, 4.0}, {52.0, 4.0}, {52.0, 4.0}}),
         QStringLiteral("No route in this file")},
        {"notes.txt", QByteArray("just some words"), QStringLiteral("Unsupported file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Caught by hand because the message is compared as well as the type. An exception of
        // another type leaves the loop and fails the test.
        try {
            runTask(routes().importBytes(QString::fromLatin1(c.fileName), c.bytes));
            ADD_FAILURE() << "import succeeded";
        } catch (const RouteParseException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(listedIds(), QStringList{kept.id});
        EXPECT_EQ(diskIds(), QStringList{kept.id});
    }
    // Logged before anything else, so failed imports count too.
    EXPECT_EQ(events.names(), (QStringList{"routeImported", "routeImported", "routeImported"}));
}

TEST_F(RoutesTest, ImportsFromTheCorpusKeepTheFilesOwnNames) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    const auto gpx =
        runTask(routes().importBytes(QStringLiteral("route.gpx"), corpusFile("mapbox-togeojson/route.gpx")));
    EXPECT_GE(gpx.pointCount, 2);
    EXPECT_EQ(gpx.format, route_core::RouteFormat::gpx);
    EXPECT_EQ(listedIds(), QStringList{gpx.id});
    // The library keeps the source itself, byte for byte, not a GPX written anew from the parsed
    // line.
    EXPECT_EQ(runTask(container->read(routeRepositoryProvider).bytes(gpx)), corpusFile("mapbox-togeojson/route.gpx"));
}

TEST_F(RoutesTest, ChangesDuringTheFirstReadAreNeitherLostNorDoubled) {
    import(QStringLiteral("Old"));
    // Dropping the container and setting up again acts as a restart: "Old" is still on disk, but
    // the new list has not read it yet.
    container = nullptr;
    SetUp();
    // The new run's first listing waits at the gate while an import completes on disk.
    container->read(routeRepositoryProvider);
    // Closed before `routes()` is first called, since that call starts the listing that has to be
    // held.
    gate->close(QStringLiteral("\x01"), true);
    auto& list = routes();
    EXPECT_TRUE(list.state().isLoading());
    bool done = false;
    std::optional<route_core::SavedRoute> added;
    // The lambda needs a name: its captures live in the closure, not in the coroutine's frame, so
    // the closure must outlast the suspended import.
    auto importingBody = [&]() -> QCoro::Task<void> {
        added = co_await list.importBytes(QStringLiteral("New.gpx"), shortGpx(QStringLiteral("New")));
        done = true;
    };
    auto importing = importingBody();
    // Both conditions matter: the listing is still held, and the folder of "New" already stands
    // beside that of "Old". The listing that then goes on can therefore find a route which the
    // import is about to add as well.
    ASSERT_TRUE(waitUntil([&] {
        return gate->waiting() == 1 && QDir(routesPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 2;
    }));
    EXPECT_FALSE(done);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // A lost import would leave one entry and a doubled one three.
    EXPECT_EQ(listedIds().size(), 2);
    EXPECT_EQ(listedIds().front(), added->id);
    EXPECT_EQ(listedIds(), diskIds());
}

TEST_F(RoutesTest, SelectionFallsBackToTheFirstEntryWhenItsRouteIsRemoved) {
    const auto a = import(QStringLiteral("A"));
    const auto b = import(QStringLiteral("B"));
    EXPECT_EQ(activeSaved().value()->id, b.id);  // newest first
    selected().setState(a.id);
    EXPECT_EQ(activeSaved().value()->id, a.id);

    settings().setRepeat(route_core::PlaybackRepeat::loop);
    // The settings are written some time after `setRepeat`. Without waiting for the id to appear
    // in the file, the check below that it is gone would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return readFile(settingsPath()).contains(a.id.toUtf8()); }));

    runTask(routes().remove(a.id));
    // The fallback is worked out by the active entry, not stored: the selection still names the
    // removed route while `activeSaved` gives B.
    EXPECT_EQ(selected().state(), a.id);  // not cleared
    EXPECT_EQ(activeSaved().value()->id, b.id);
    EXPECT_FALSE(memory().contains(a.id));
    EXPECT_FALSE(readFile(settingsPath()).contains(a.id.toUtf8()));

    runTask(routes().remove(b.id));
    EXPECT_FALSE(activeSaved().value().has_value());
}

TEST_F(RoutesTest, ARemovedRouteLeavesTheListEvenWhenItsSettingsCannotBeWritten) {
    VEPRA_NEEDS_FILE_SIZE_LIMIT();
    testing_support::ScopedErrorSink errors;
    const auto keep = import(QStringLiteral("Keep"));
    const auto gone = import(QStringLiteral("Gone"));
    // Enough entries that the file left after the removal cannot be written under the limit.
    auto& store = container->read(desktopSettingsStoreProvider);
    // Forty other entries keep the file well above 256 bytes even once the entry of "Gone" is
    // taken out, so the rewrite is sure to fail.
    for (int i = 0; i < 40; ++i) {
        runTask(store.write(QStringLiteral("other%1").arg(i), DesktopSettings::defaults()));
    }
    runTask(store.write(gone.id, DesktopSettings::defaults()));
    const QByteArray before = readFile(settingsPath());
    {
        // The limit ends with this block, so the reads and checks after it run without it.
        testing_support::FileSizeLimit limit(256);
        runTask(routes().remove(gone.id));
    }
    EXPECT_EQ(listedIds(), QStringList{keep.id});
    EXPECT_EQ(diskIds(), QStringList{keep.id});
    EXPECT_EQ(readFile(settingsPath()), before);  // the old file stays whole
    // The removal does not throw; the failed write reaches the error sink instead, once and under
    // its own prefix.
    ASSERT_EQ(errors.reports().size(), 1);
    EXPECT_TRUE(errors.reports().front().startsWith(QStringLiteral("player_settings: ")));
}

TEST_F(RoutesTest, ARouteThatCannotBeReadFailsAloneWhereverItComesFrom) {
    // GeoJSON nested far deeper than any real file: the reader refuses it.
    const QByteArray deep = R"({"type":"Feature","properties":)" + QByteArray(100'000, '[') + QByteArray(100'000, ']') +
                            R"(,"geometry":{"type":"LineString","coordinates":[[1,1],[2,2]]}})";
    // An import is refused.
    try {
        runTask(routes().importBytes(QStringLiteral("deep.geojson"), deep));
        ADD_FAILURE() << "imported";
    } catch (const RouteParseException& e) {
        // The 100,000 open brackets go far past the limit of 256, and the reader answers with its
        // usual parse exception.
        EXPECT_TRUE(e.toString().contains(QStringLiteral("nested deeper than 256"))) << e.toString().toStdString();
    }
    EXPECT_TRUE(listed().empty());

    // A restore does not read sources: such a route can be in the library, and the active one,
    // at the next start.
    auto repository = route_core::routeRepositoryIn(foundation::fixedPath(routesPath()));
    route_core::SavedRoute good;
    good.id = QStringLiteral("good1");
    good.name = QStringLiteral("Good");
    good.fileName = QStringLiteral("good.gpx");
    good.format = route_core::RouteFormat::gpx;
    good.importedAt = foundation::DateTime::utc(2026, 1, 1, 0, 0, 0);
    route_core::SavedRoute bad = good;
    bad.id = QStringLiteral("deep1");
    bad.name = QStringLiteral("Deep");
    bad.fileName = QStringLiteral("deep.geojson");
    bad.format = route_core::RouteFormat::geojson;
    // One second later than the good route, so the bad one is listed first.
    bad.importedAt = good.importedAt.add(foundation::secondsToMicros(1));
    ASSERT_TRUE(runTask(repository.restore(good, shortGpx(QStringLiteral("Good")))));
    ASSERT_TRUE(runTask(repository.restore(bad, deep)));
    // The routes went in through a separate repository, so the list does not know of them until it
    // reads again.
    routes().invalidate();
    EXPECT_EQ(listedIds(), (QStringList{bad.id, good.id}));
    selected().setState(bad.id);
    auto& active = activeRoute();
    // The failure shows both ways: awaiting the load throws, and the state holds the error.
    // Selecting the good route below loads normally.
    EXPECT_THROW(runTask(active.future()), RouteParseException);
    EXPECT_TRUE(active.state().hasError());
    // The rest of the library goes on.
    selected().setState(good.id);
    EXPECT_EQ(runTask(active.future())->name, QStringLiteral("Good"));
}

TEST_F(RoutesTest, ActiveRouteDropsALoadThatTheSelectionOvertook) {
    const auto slow = import(QStringLiteral("Slow"));
    const auto quick = import(QStringLiteral("Quick"));
    auto& active = activeRoute();
    ASSERT_EQ(runTask(active.future())->name, QStringLiteral("Quick"));

    // Holds only reads under the folder of "Slow", which keeps its load open while the selection
    // moves on.
    gate->close(slow.id + QLatin1Char('/'));
    selected().setState(slow.id);
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 1; }));
    EXPECT_TRUE(active.state().isLoading());
    gate->close(QStringLiteral("\x01"));  // later reads pass
    selected().setState(quick.id);
    EXPECT_EQ(runTask(active.future())->name, QStringLiteral("Quick"));

    // Attached once "Quick" is loaded, so a signal counted here could only come from the overtaken
    // load.
    QSignalSpy spy(&active, &Notifier::changed);
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return gate->waiting() == 0; }));
    // The held load parses on a worker; let it finish and deliver its result.
    QThreadPool::globalInstance()->waitForDone();
    // The worker's result comes back through the event loop, so a few rounds are run before the
    // count; otherwise zero could just mean too early.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(active.state().valueOrNull()->value().name, QStringLiteral("Quick"));

    // Invalidating loads the same entry again.
    active.invalidate();
    EXPECT_EQ(runTask(active.future())->name, QStringLiteral("Quick"));
}

TEST_F(RoutesTest, ARouteThatWasPlayedKeepsItsLoadedLineAndTheListLearnsWhen) {
    const auto walk = import(QStringLiteral("Walk"));
    auto& active = activeRoute();
    ASSERT_EQ(runTask(active.future())->name, QStringLiteral("Walk"));
    ASSERT_FALSE(listed()[0].lastPlayedAt.has_value());

    QSignalSpy spy(&active, &Notifier::changed);
    runTask(routes().markPlayed(walk.id));
    ASSERT_TRUE(listed()[0].lastPlayedAt.has_value());
    // The time is compared with a fresh listing from the repository, so it was stored and not only
    // set in memory.
    EXPECT_EQ(runTask(container->read(routeRepositoryProvider).list())[0].lastPlayedAt, listed()[0].lastPlayedAt);
    // The line the player and the map hold stays: no new load.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(active.state().isLoading());

    // A new line is still loaded again.
    const auto line = runTask(container->read(routeRepositoryProvider).load(walk));
    // Makes sure that the drop to two points below is a real change.
    ASSERT_GT(line.points.size(), 2u);
    runTask(routes().replaceLine(walk.id, line.withPoints({line.points.front(), line.points.back()})));
    EXPECT_EQ(runTask(active.future())->points.size(), 2u);
    // A route that is gone is not brought back.
    runTask(routes().remove(walk.id));
    // Marking a removed route as played is accepted without an exception, but must not add an
    // entry.
    runTask(routes().markPlayed(walk.id));
    EXPECT_TRUE(listed().empty());
}

// The colon and the question mark in the name both become underscores, so "My: Route?" is offered
// as "My_ Route_".
TEST_F(RoutesTest, ExportWritesGpxOrKmlUnderItsOwnExtension) {
    const auto saved = import(QStringLiteral("My: Route?"));
    struct Case {
        route_core::RouteFormat format;
        const char* fileName;
        const char* marker;
    };
    const Case cases[] = {
        {route_core::RouteFormat::gpx, "My_ Route_.gpx", "<gpx"},
        {route_core::RouteFormat::kml, "My_ Route_.kml", "<kml"},
        // Only GPX and KML are written; the others are offered as GPX under ".gpx".
        {route_core::RouteFormat::kmz, "My_ Route_.gpx", "<gpx"},
        {route_core::RouteFormat::geojson, "My_ Route_.gpx", "<gpx"},
    };
    auto& exporter = container->read(routeExporterProvider);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        // Three of the four cases share one file name. Without the removal, the file of the GPX
        // case could pass for the output of the KMZ or GeoJSON case.
        QFile::remove(exports.path() + QLatin1Char('/') + QString::fromLatin1(c.fileName));
        const auto name = runTask(exporter.exportRoute(saved, c.format));
        EXPECT_EQ(name, QString::fromLatin1(c.fileName));
        const QByteArray written = readFile(exports.path() + QLatin1Char('/') + QString::fromLatin1(c.fileName));
        EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
        EXPECT_TRUE(written.contains(c.marker));
        // Reading the file back shows that it is a usable route: all three points survive the
        // round trip.
        const auto back = route_core::parseRouteFile(written, QString::fromLatin1(c.fileName));
        EXPECT_EQ(back.points.size(), 3u);
    }
}

// The dialog is still asked, with the suggested name, but a cancel gives no name and leaves the
// export folder empty.
TEST_F(RoutesTest, CancelledExportWritesNothing) {
    const auto saved = import(QStringLiteral("Walk"));
    dialog.cancel = true;
    const auto name = runTask(container->read(routeExporterProvider).exportRoute(saved, route_core::RouteFormat::kml));
    EXPECT_FALSE(name.has_value());
    EXPECT_EQ(dialog.suggested, QStringList{QStringLiteral("Walk.kml")});
    EXPECT_TRUE(QDir(exports.path()).isEmpty());
}

// Covers both kinds of slash and a file URL, whose "%20" becomes a blank. A closing slash is
// passed over, so "/home/u/exports/" gives "exports", while "///" has no segment left and falls
// back to the suggested name.
TEST(SavedFileName, TakesTheLastNonEmptySegmentOfThePath) {
    struct Case {
        const char* location;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/u/Documents/walk.gpx", "walk.gpx"},
        {"C:\\Users\\u\\walk.kml", "walk.kml"},
        {"/home/u/exports/", "exports"},
        {"file:///home/u/a%20b.gpx", "a b.gpx"},
        {"", "suggested.gpx"},
        {"///", "suggested.gpx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savedFileName(QString::fromLatin1(c.location), QStringLiteral("suggested.gpx")),
                  QString::fromLatin1(c.expected))
            << c.location;
    }
}

}  // namespace
}  // namespace vepra::routes_test
