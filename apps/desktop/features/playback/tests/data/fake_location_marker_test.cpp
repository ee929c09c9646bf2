/*
 * Covers two kinds of traces kept on disk: the marker file that lists phones with a fake location,
 * and the temporary folders that hold timed tracks. The marker is written, read back and removed
 * through a path derived from the support folder, and damaged content must read as fewer phones,
 * not as a failure. The folder test points TMPDIR at a private folder, creates tracks and
 * lookalike folders there, and checks which ones each sweep removes. Ownership is read from the
 * process id in the folder name.
 */
#include "features/playback/data/fake_location_marker.h"
#include "features/playback/data/timed_gpx_file.h"
#include "features/playback/data/tool_temporaries.h"

#include "foundation/storage/atomic_file.h"
#include "route_core/timeline/timeline_generator.h"
#include "testing/fake_tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vepra {
namespace {

TEST(FakeLocationMarker, WhatIsWrittenReadsBackAndNoPhoneLeavesNoFile) {
    QTemporaryDir support;
    const QString path = fakeLocationMarkerPath(support.path());
    EXPECT_EQ(path, support.filePath(QStringLiteral("simulating.json")));
    const std::vector<MarkedPhone> phones{
        {QStringLiteral("00008110-001A2B3C4D5E6F70"), DevicePlatform::ios, FakeKind::route},
        {QStringLiteral("emulator-5554"), DevicePlatform::android, FakeKind::place}};
    writeFakeLocationMarker(path, phones);
    EXPECT_EQ(readFakeLocationMarker(path), phones);
    // The exact text is pinned as well as the round trip, because a writer and reader that changed
    // together would still agree with each other.
    EXPECT_EQ(*foundation::readFileIfExists(path),
              R"({"phones":[{"deviceId":"00008110-001A2B3C4D5E6F70","platform":"ios","kind":"route"},)"
              R"({"deviceId":"emulator-5554","platform":"android","kind":"place"}]})");
    // Writing an empty list deletes the marker, and a missing marker reads as no phones.
    writeFakeLocationMarker(path, {});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(readFakeLocationMarker(path).empty());
    // Clearing again when the file is already gone must not throw.
    writeFakeLocationMarker(path, {});
}

TEST(FakeLocationMarker, AMarkerThatCannotBeReadNamesNoPhoneAndBadEntriesAreSkipped) {
    QTemporaryDir support;
    const QString path = fakeLocationMarkerPath(support.path());
    // Text that is empty, cut short or of the wrong shape gives no phones. Within a list, a
    // number, an empty id and an unknown platform are skipped one by one. A missing or unknown
    // kind counts as route, so the two R58N entries become equal and merge into one, while U1
    // keeps both place and route because the kinds differ.
    const struct {
        const char* text;
        std::vector<MarkedPhone> phones;
    } cases[] = {
        {"", {}},
        {"{\"phones\":", {}},
        {"[]", {}},
        {R"({"phones":{}})", {}},
        {R"({"phones":[1,{"deviceId":"","platform":"ios"},{"deviceId":"x","platform":"windows"},)"
         R"({"deviceId":"R58N","platform":"android"},{"deviceId":"R58N","platform":"android","kind":"route"}]})",
         {{QStringLiteral("R58N"), DevicePlatform::android, FakeKind::route}}},
        {R"({"phones":[{"deviceId":"U1","platform":"ios","kind":"place"},{"deviceId":"U1","platform":"ios","kind":"orbit"}]})",
         {{QStringLiteral("U1"), DevicePlatform::ios, FakeKind::place},
          {QStringLiteral("U1"), DevicePlatform::ios, FakeKind::route}}},
    };
    for (const auto& c : cases) {
        foundation::writeFileAtomically(path, QByteArray(c.text));
        EXPECT_EQ(readFakeLocationMarker(path), c.phones) << c.text;
    }
}

TEST(FakeLocationMarker, AFolderThatTakesNoMarkerFailsTheWrite) {
    QTemporaryDir support;
    // A regular file stands where the support folder should be, so no marker can be created
    // beneath it.
    const QString blocked = support.filePath(QStringLiteral("file"));
    foundation::writeFileAtomically(blocked, "x");
    EXPECT_ANY_THROW(writeFakeLocationMarker(fakeLocationMarkerPath(blocked),
                                             {{QStringLiteral("U"), DevicePlatform::ios, FakeKind::route}}));
}

// The id of a process that has ended.
qint64 endedProcessId() {
    QProcess process;
    process.start(QStringLiteral("/bin/true"), {});
    if (!process.waitForStarted(30000)) return 0;
    // The id is read before waiting for the end, because QProcess reports 0 once the process is no
    // longer running.
    const qint64 id = process.processId();
    return process.waitForFinished(30000) ? id : 0;
}

TEST(ToolTemporaries, TheTracksFoldersCarryTheProcessAndOnlyOwnOrEndedOnesAreSwept) {
    QTemporaryDir tmp;
    // A private temporary folder keeps the sweeps away from the machine's own folders and makes
    // their counts exact.
    testing_support::ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
    // The closing underscore matters: without it the prefix of process 12 would also match a
    // folder of process 123.
    const QString own = QStringLiteral("vepra_%1_").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(toolTemporaryTemplate().startsWith(tmp.path() + QLatin1Char('/') + own))
        << toolTemporaryTemplate().toStdString();

    route_core::GeoRoute route;
    route.points = {route_core::GeoPoint{52.37, 4.89, std::nullopt, std::nullopt},
                    route_core::GeoPoint{52.38, 4.90, std::nullopt, std::nullopt}};
    const auto track = TimedGpxFile::write(route_core::TimelineGenerator().generate(route, {}), 0, QStringLiteral("t"),
                                           foundation::DateTime::now());
    EXPECT_TRUE(QFileInfo(track->folder()).fileName().startsWith(own));

    // Another process that still runs (this test's parent), one that has ended, and names of
    // other forms, which nobody can tell the owner of.
    QProcess running;
    // The live process is a long sleep started here, so its id stays in use through both sweeps.
    running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted());
    const qint64 ended = endedProcessId();
    ASSERT_GT(ended, 0);
    const QStringList others{QStringLiteral("vepra_%1_aaaaaa").arg(running.processId()),
                             QStringLiteral("vepra_%1_bbbbbb").arg(ended), QStringLiteral("vepra_Ab12Cd"),
                             QStringLiteral("vepra__x"), QStringLiteral("other_1_x")};
    // The inner folder makes each one non-empty, so a sweep has to delete recursively.
    for (const QString& name : others) ASSERT_TRUE(QDir(tmp.path()).mkpath(name + QStringLiteral("/inner")));

    const auto left = [&] {
        QStringList names = QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };
    // The two removed are the track's folder, which carries this process's id, and the folder of
    // the ended process. The running process's folder and the three names without a readable owner
    // stay.
    EXPECT_EQ(removeLeftToolTemporaries(), 2) << left().join(", ").toStdString();
    EXPECT_FALSE(QFile::exists(track->folder())) << "this process's own, as a new start has none yet";
    QStringList kept{others[0], others[2], others[3], others[4]};
    kept.sort();
    EXPECT_EQ(left(), kept);

    const auto again = TimedGpxFile::write(route_core::TimelineGenerator().generate(route, {}), 0, QStringLiteral("t"),
                                           foundation::DateTime::now());
    // This sweep takes only this process's folders, so the new track's folder is the one removed.
    EXPECT_EQ(removeOwnToolTemporaries(), 1);
    EXPECT_EQ(left(), kept) << "another process's folder stays while it runs";
    running.kill();
    running.waitForFinished();
}

}  // namespace
}  // namespace vepra
