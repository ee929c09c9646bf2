// What the library looks like after a crash at any moment of a write: every entry whole, nothing
// half-made or stale once the next run has listed it.
#include "route_core/foundation_names.h"
#include "route_core/library/route_repository.h"

#include "foundation/core/ids.h"
#include "foundation/core/json.h"
#include "foundation/storage/directory_blob_store.h"
#include "foundation/storage/file_system_exception.h"
#include "route_core/backup/library_backup.h"
#include "route_core/export/route_export.h"

#include "testing/library_fixture.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

using namespace route_core;
using testing_support::runTask;

namespace {

GeoRoute lineOf(int points, double offset) {
    GeoRoute r;
    r.name = QStringLiteral("Line");
    r.format = RouteFormat::gpx;
    for (int i = 0; i < points; ++i) r.points.push_back(GeoPoint{50 + offset + i * 0.001, 4 + i * 0.002, 1.0 * i, {}});
    r.waypoints = {Waypoint{QStringLiteral("Stop"), r.points.front(), Micros(0)}};
    return r;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList filesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Fails the writes of keys that end with `failing`, as a full disk would at that moment.
class FailingWrites : public DirectoryBlobStore {
public:
    FailingWrites(PathGetter root, QString failing)
        : DirectoryBlobStore(std::move(root)), failing_(std::move(failing)) {}
    QCoro::Task<void> write(QString key, QByteArray bytes) override {
        if (key.endsWith(failing_)) throw FileSystemException("Cannot write file (No space left on device)", key);
        co_await DirectoryBlobStore::write(key, bytes);
    }

private:
    QString failing_;
};

class LibraryCrashTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::int64_t now = 1'700'000'000'000'000;
    QString root() const { return tmp.path(); }
    Clock clock() {
        return [this] { return DateTime::fromMicrosSinceEpoch(now++); };
    }
    std::shared_ptr<DirectoryBlobStore> store = std::make_shared<DirectoryBlobStore>(fixedPath(tmp.path()));
    RouteRepository writer{store, clock()};

    SavedRoute saved(const QString& fileName, int points) {
        const GeoRoute route = lineOf(points, 0);
        const QByteArray bytes =
            fileName.endsWith(QLatin1String(".kml")) ? RouteExport::kml(route) : RouteExport::gpx(route);
        GeoRoute asFormat = route;
        asFormat.format = *routeFormatFromFileName(fileName);
        return runTask(writer.save(bytes, fileName, QString(), asFormat));
    }
    QString dir(const SavedRoute& r) const { return root() + "/" + r.id; }
    // A later run's first listing.
    std::vector<SavedRoute> listAfterRestart() {
        RouteRepository next(store, clock());
        return runTask(next.list());
    }
};

}  // namespace

TEST_F(LibraryCrashTest, TheNextRunFinishesOrDropsWhatACrashLeftHalfway) {
    const SavedRoute whole = saved("whole.gpx", 3);
    // Made up to the source, never to the metadata.
    writeRaw(root() + "/halfmade/source.gpx", RouteExport::gpx(lineOf(2, 0)));
    // A replace cut off before it was decided: the old entry stands.
    const SavedRoute undecided = saved("undecided.gpx", 3);
    writeRaw(dir(undecided) + "/pending-source", "<gpx>never decided</gpx>");
    // A replace decided and not finished, of a kml entry: it is finished.
    const SavedRoute decided = saved("decided.kml", 3);
    const QByteArray newSource = RouteExport::gpx(lineOf(5, 1));
    SavedRoute updated = decided.withFormat(RouteFormat::gpx).withPointCount(5).withSizeBytes(newSource.size());
    writeRaw(dir(decided) + "/pending-source", newSource);
    writeRaw(dir(decided) + "/pending-meta.json", encodeJson(updated.toMap()));
    // The same, cut off after the new source was already in place.
    const SavedRoute applied = saved("applied.gpx", 3);
    const SavedRoute appliedUpdate = applied.withPointCount(5).withSizeBytes(newSource.size());
    writeRaw(dir(applied) + "/source.gpx", newSource);
    writeRaw(dir(applied) + "/pending-meta.json", encodeJson(appliedUpdate.toMap()));
    // A decision that cannot be read is dropped.
    const SavedRoute damaged = saved("damaged.gpx", 3);
    writeRaw(dir(damaged) + "/pending-source", newSource);
    writeRaw(dir(damaged) + "/pending-meta.json", "{\"id\":");
    // The atomic write's temporary files, and a source of a format the entry no longer has.
    const SavedRoute littered = saved("littered.gpx", 3);
    for (const char* name : {"meta.json.Ab12Cd", "source.gpx.XyZ123", "pending-meta.json.q1w2e3", "source.kml"})
        writeRaw(dir(littered) + "/" + name, "left");
    writeRaw(dir(littered) + "/notes.txt", "not the library's");
    // Folders that are no entry's are not the library's to remove.
    writeRaw(root() + "/.staging/source.gpx", "x");

    std::vector<SavedRoute> listed = listAfterRestart();
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(listed, (std::vector<SavedRoute>{whole, undecided, updated, appliedUpdate, damaged, littered}));

    EXPECT_FALSE(QFileInfo::exists(root() + "/halfmade"));
    EXPECT_TRUE(QFileInfo::exists(root() + "/.staging/source.gpx"));
    EXPECT_EQ(filesIn(dir(undecided)), (QStringList{"meta.json", "source.gpx"}));
    EXPECT_EQ(filesIn(dir(decided)), (QStringList{"meta.json", "source.gpx"}));
    EXPECT_EQ(readAll(dir(decided) + "/source.gpx"), newSource);
    EXPECT_EQ(filesIn(dir(applied)), (QStringList{"meta.json", "source.gpx"}));
    EXPECT_EQ(filesIn(dir(damaged)), (QStringList{"meta.json", "source.gpx"}));
    EXPECT_EQ(readAll(dir(damaged) + "/source.gpx"), RouteExport::gpx(lineOf(3, 0)));
    EXPECT_EQ(filesIn(dir(littered)), (QStringList{"meta.json", "notes.txt", "source.gpx"}));
}

TEST_F(LibraryCrashTest, AReplaceThatFailsAfterItIsDecidedIsFinishedByTheNextListing) {
    const SavedRoute entry = saved("walk.kml", 3);
    RouteRepository failing(std::make_shared<FailingWrites>(fixedPath(root()), "/source.gpx"), clock());
    GeoRoute edited = lineOf(6, 2);
    EXPECT_THROW(runTask(failing.replace(entry, edited)), FileSystemException);
    EXPECT_EQ(filesIn(dir(entry)), (QStringList{"meta.json", "pending-meta.json", "pending-source", "source.kml"}));

    const std::vector<SavedRoute> listed = listAfterRestart();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].format, RouteFormat::gpx);
    EXPECT_EQ(listed[0].pointCount, 6);
    EXPECT_EQ(filesIn(dir(entry)), (QStringList{"meta.json", "source.gpx"}));
    EXPECT_EQ(readAll(dir(entry) + "/source.gpx").size(), listed[0].sizeBytes);

    // Cut off before it is decided: the old entry is untouched and nothing is left beside it.
    const SavedRoute other = saved("other.kml", 3);
    RouteRepository undecided(std::make_shared<FailingWrites>(fixedPath(root()), "/pending-meta.json"), clock());
    EXPECT_THROW(runTask(undecided.replace(other, edited)), FileSystemException);
    EXPECT_EQ(filesIn(dir(other)), (QStringList{"meta.json", "source.kml"}));
}

// The writer that the kill test runs in a child process: it saves, replaces, duplicates and
// deletes entries of the library in the folder it is given, without end, until it is killed.
TEST(LibraryKillChild, WritesUntilKilled) {
    const QByteArray folder = qgetenv("VEPRA_LIBRARY_KILL_CHILD");
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the kill test's child";
    std::mt19937 random(static_cast<unsigned>(qgetenv("VEPRA_LIBRARY_KILL_SEED").toUInt()));
    auto store = std::make_shared<DirectoryBlobStore>(fixedPath(QString::fromLocal8Bit(folder)));
    RouteRepository repo(store, systemClock());
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;;) {
        std::vector<SavedRoute> all = runTask(repo.list());
        const int op = static_cast<int>(random() % 10);
        const GeoRoute route = lineOf(2 + static_cast<int>(random() % 400), (random() % 1000) * 0.01);
        if (all.empty() || (op < 4 && all.size() < 12)) {
            const bool kml = random() % 2 == 0;
            GeoRoute stored = route;
            stored.format = kml ? RouteFormat::kml : RouteFormat::gpx;
            runTask(repo.save(kml ? RouteExport::kml(route) : RouteExport::gpx(route), kml ? "r.kml" : "r.gpx",
                              QString(), stored));
        } else {
            const SavedRoute& pick = all[random() % all.size()];
            if (op < 8) runTask(repo.replace(pick, route));
            else if (op == 8 && all.size() < 12) runTask(repo.duplicate(pick));
            else runTask(repo.remove(pick.id));
        }
        std::fputs("op\n", stdout);
        std::fflush(stdout);
    }
}

TEST(LibraryKill, EveryEntryStaysWholeAcrossKillsAtRandomMoments) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
#ifdef Q_OS_WIN
    // Every round starts a program, which takes most of a second under wine.
    constexpr int kDefaultKills = 50;
#else
    constexpr int kDefaultKills = 200;
#endif
    const int kills = qEnvironmentVariableIntValue("VEPRA_LIBRARY_KILLS") > 0
                          ? qEnvironmentVariableIntValue("VEPRA_LIBRARY_KILLS")
                          : kDefaultKills;
    std::mt19937 random(20261216);
    auto store = std::make_shared<DirectoryBlobStore>(fixedPath(tmp.path()));
    int entriesSeen = 0;
    for (int round = 0; round < kills; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEPRA_LIBRARY_KILL_CHILD", tmp.path());
        env.insert("VEPRA_LIBRARY_KILL_SEED", QString::number(random()));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LibraryKillChild.WritesUntilKilled", "--gtest_brief=1"});
        ASSERT_TRUE(child.waitForStarted(30000));
        // Let it get through a random number of operations, then kill it a random few hundred
        // microseconds into the next: the moment, not a wait for anything.
        const int ops = 1 + static_cast<int>(random() % 4);
        int seen = -1;  // the "ready" line
        QByteArray out;
        while (seen < ops && child.state() == QProcess::Running) {
            if (!child.waitForReadyRead(30000)) break;
            out += child.readAllStandardOutput();
            seen = static_cast<int>(out.count('\n')) - 1;
        }
        ASSERT_EQ(child.state(), QProcess::Running) << "the writer stopped by itself:\n"
                                                    << out.toStdString() << child.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        // SIGKILL on Linux, TerminateProcess on Windows: no chance to finish anything.
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));

        // The next run's first listing, then every entry checked against its folder.
        RouteRepository next(store, systemClock());
        const std::vector<SavedRoute> listed = runTask(next.list());
        entriesSeen += static_cast<int>(listed.size());
        QStringList ids;
        for (const SavedRoute& r : listed) {
            ids << r.id;
            const QString folder = tmp.path() + "/" + r.id;
            ASSERT_EQ(filesIn(folder), (QStringList{"meta.json", "source." + routeFormatExtension(r.format)}))
                << "round " << round << ", entry " << r.id.toStdString();
            const QByteArray source = runTask(next.bytes(r));
            ASSERT_EQ(source.size(), r.sizeBytes) << "round " << round << ", entry " << r.id.toStdString();
            const GeoRoute route = runTask(next.load(r));
            ASSERT_EQ(static_cast<std::int64_t>(route.points.size()), r.pointCount) << "round " << round;
        }
        QStringList folders = QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        folders.sort();
        ids.sort();
        ASSERT_EQ(folders, ids) << "round " << round;
        ASSERT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{}) << "round " << round;
    }
    EXPECT_GT(entriesSeen, kills);
}

// The restorer that the restore's kill test runs in a child process: it restores one batch of
// made-up routes into the folder it is given, in bulk as a backup's restore does, then says so.
TEST(LibraryRestoreKillChild, RestoresUntilKilled) {
    const QByteArray folder = qgetenv("VEPRA_RESTORE_KILL_CHILD");
    if (folder.isEmpty()) GTEST_SKIP() << "runs only as the restore kill test's child";
    const QString prefix = QString::fromLatin1(qgetenv("VEPRA_RESTORE_KILL_PREFIX"));
    std::vector<BackupRoute> routes =
        testing_support::generatedRoutes(prefix, qEnvironmentVariableIntValue("VEPRA_RESTORE_KILL_COUNT"));
    RouteRepository repo(std::make_shared<DirectoryBlobStore>(fixedPath(QString::fromLocal8Bit(folder))),
                         systemClock());
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    const int stored = runTask(repo.restore(std::move(routes)));
    std::printf("stored %d\n", stored);
    std::fflush(stdout);
}

TEST(LibraryRestoreKill, ARestoreKilledAtAnyMomentLeavesWholeRoutesOnly) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Three batches, so a kill can fall between two of them as well as inside one.
    constexpr int kRoutes = 3000;
    constexpr int kBefore = 40;
#ifdef Q_OS_WIN
    // Each round starts a program and writes file by file, which takes seconds under wine.
    constexpr int kRounds = 4;
#else
    constexpr int kRounds = 8;
#endif
    std::mt19937 random(20261218);
    // What each round's library holds before its restore, and every route ever offered.
    const std::vector<BackupRoute> before = testing_support::generatedRoutes("b", kBefore);
    std::map<QString, BackupRoute> offered;
    for (const BackupRoute& r : before) offered.emplace(r.route.id, r);
    auto startChild = [&](QProcess& child, const QString& folder, const QString& prefix) {
        // Made before the child starts: its restore begins as soon as it says it is ready.
        for (BackupRoute& r : testing_support::generatedRoutes(prefix, kRoutes))
            offered.emplace(r.route.id, std::move(r));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VEPRA_RESTORE_KILL_CHILD", folder);
        env.insert("VEPRA_RESTORE_KILL_PREFIX", prefix);
        env.insert("VEPRA_RESTORE_KILL_COUNT", QString::number(kRoutes));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LibraryRestoreKillChild.RestoresUntilKilled", "--gtest_brief=1"});
        EXPECT_TRUE(child.waitForStarted(30000));
        QByteArray out;
        // A whole line, whatever ends it ("\r\n" from a Windows child's text-mode output).
        while (!out.contains("ready") && child.waitForReadyRead(30000)) out += child.readAllStandardOutput();
        EXPECT_TRUE(out.contains("ready")) << child.readAllStandardError().toStdString();
    };
    // One restore left to finish tells how long a whole one takes here: the kills fall within it.
    std::chrono::microseconds whole{};
    {
        QProcess child;
        startChild(child, tmp.filePath("whole"), "w");
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(child.waitForFinished(120000));
        whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
        ASSERT_TRUE(child.readAllStandardOutput().contains("stored 3000"))
            << child.readAllStandardError().toStdString();
    }
    int cutOff = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString prefix = QStringLiteral("k%1").arg(round);
        const QString folder = tmp.filePath(prefix);
        auto store = std::make_shared<DirectoryBlobStore>(fixedPath(folder));
        ASSERT_EQ(runTask(RouteRepository(store, systemClock()).restore(before)), kBefore);
        QProcess child;
        startChild(child, folder, prefix);
        if (round % 2 == 0) {
            // At a moment within the restore's length, past the first batch's preparation.
            const auto quarter = static_cast<unsigned>(whole.count() / 4);
            std::this_thread::sleep_for(std::chrono::microseconds(quarter + random() % (3 * quarter + 1)));
        } else {
            // Once the first entry of the restore is on disk: from then on it is under way.
            const QString first = folder + "/" + prefix + "n0/meta.json";
            while (!QFileInfo::exists(first) && child.state() == QProcess::Running)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        child.kill();
        ASSERT_TRUE(child.waitForFinished(30000));

        RouteRepository next(store, systemClock());
        const std::vector<SavedRoute> listed = runTask(next.list());
        int ofRound = 0;
        QStringList ids;
        for (const SavedRoute& r : listed) {
            ids << r.id;
            if (r.id.startsWith(prefix + "n")) ++ofRound;
            const auto expected = offered.find(r.id);
            ASSERT_NE(expected, offered.end()) << "round " << round << ": " << r.id.toStdString();
            ASSERT_EQ(r, expected->second.route) << "round " << round;
            ASSERT_EQ(filesIn(folder + "/" + r.id), (QStringList{"meta.json", "source.gpx"})) << "round " << round;
            ASSERT_EQ(runTask(next.bytes(r)), expected->second.bytes)
                << "round " << round << ": " << r.id.toStdString();
        }
        // Nothing but whole entries is left once listed: no half route, no temporary.
        QStringList folders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        folders.sort();
        ids.sort();
        ASSERT_EQ(folders, ids) << "round " << round;
        // The library as it was before the restore is still all there.
        ASSERT_EQ(static_cast<int>(listed.size()) - ofRound, kBefore) << "round " << round;
        if (ofRound > 0 && ofRound < kRoutes) ++cutOff;
    }
    // The kills landed inside restores, not only before or after them.
    EXPECT_GT(cutOff, 0);
}
