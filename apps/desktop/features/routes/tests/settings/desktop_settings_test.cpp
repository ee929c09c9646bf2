/*
 * Checks how a route's player settings become JSON, how the store keeps them by route id in one
 * file, and how the app's settings holder loads, changes and saves them. The first tests call the
 * conversions directly, the store tests work in a temporary folder, and the player tests go
 * through the provider container of the shared fixture. Tasks are driven to their end with
 * runTask, and work started in the background is awaited with waitUntil. A second store over the
 * same folder, or a fresh container, plays the part of a later run.
 */
#include "features/routes/tests/routes_fixture.h"

#include "features/routes/data/desktop_settings_store.h"
#include "features/routes/domain/desktop_settings.h"
#include "foundation/core/json.h"
#include "testing/left_temporaries.h"
#include "testing/recording_error_sink.h"
#include "testing/suspending_blob_store.h"

namespace vepra::routes_test {
namespace {

using foundation::Json;
using route_core::PlaybackRepeat;
using route_core::Scenario;
using route_core::ScenarioKind;
using route_core::SpeedProfile;
using testing_support::runTask;
using testing_support::waitUntil;

Json parse(const char* text) { return Json::parse(text); }

// Accepted entries are compared field by field, while refused ones must throw. The table draws the
// line between the two: some odd values fall back to a default, others make the whole entry
// invalid.
TEST(DesktopSettingsMap, ReadsEntriesAsTheStoreDefinesThem) {
    struct Case {
        const char* entry;
        std::optional<SpeedProfile> speed;  // none: the entry is refused
        PlaybackRepeat repeat;
        // Counts the scenarios that survive the reading, so the one with a stray 3 beside a valid
        // jitter expects 1.
        std::size_t scenarios;
    };
    // A label counts only when the speed fits it: "Walk" with 15 becomes custom(15), while "Bike"
    // with 15 is the bike profile. Without "kmh" the speed is the car's, whatever the label says,
    // and 50 without a label stays custom. An unknown repeat reads as once, and a detour that is
    // plain text reads as none.
    const Case cases[] = {
        {R"({"kmh": 50})", SpeedProfile::custom(50), PlaybackRepeat::once, 0},
        {R"({"speedLabel": "Car", "kmh": 50.0, "repeat": "loop"})", SpeedProfile::car(), PlaybackRepeat::loop, 0},
        {R"({"speedLabel": "Walk", "kmh": 15})", SpeedProfile::custom(15), PlaybackRepeat::once, 0},
        {R"({"speedLabel": "Walk"})", SpeedProfile::car(), PlaybackRepeat::once, 0},
        {R"({"speedLabel": "Bike", "kmh": 15, "repeat": "backwards"})", SpeedProfile::bike(), PlaybackRepeat::once, 0},
        {R"({"repeat": "pingPong", "scenarios": [3, {"kind": "jitter", "atSeconds": 60.0, "seconds": 30.0, "amount": 8.0}]})",
         SpeedProfile::car(), PlaybackRepeat::pingPong, 1},
        {R"({"detour": "somewhere"})", SpeedProfile::car(), PlaybackRepeat::once, 0},
        {R"({"kmh": "fast"})", std::nullopt, PlaybackRepeat::once, 0},
        {R"({"speedLabel": 3, "kmh": 5})", std::nullopt, PlaybackRepeat::once, 0},
        {R"({"scenarios": {}})", std::nullopt, PlaybackRepeat::once, 0},
        {R"({"scenarios": [{"kind": "warp", "atSeconds": 1.0}]})", std::nullopt, PlaybackRepeat::once, 0},
        {R"({"detour": {"points": [[52.0, 4.0]]}})", std::nullopt, PlaybackRepeat::once, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        if (!c.speed) {
            // The parsing happens inside the same check and throws on malformed text, so a refused
            // entry must itself be valid JSON for the case to mean anything.
            EXPECT_ANY_THROW(desktopSettingsFromMap(parse(c.entry)));
            continue;
        }
        const DesktopSettings s = desktopSettingsFromMap(parse(c.entry));
        EXPECT_EQ(s.speed, *c.speed);
        EXPECT_EQ(s.repeat, c.repeat);
        EXPECT_EQ(s.scenarios.size(), c.scenarios);
        // No accepted entry holds a usable detour, so one check serves them all.
        EXPECT_EQ(s.detour, nullptr);
    }
}

TEST(DesktopSettingsMap, WritesTheKeysInTheirOrderAndReadsThemBack) {
    const DesktopSettings loop = DesktopSettings::defaults().withRepeat(PlaybackRepeat::loop);
    // The bytes are compared exactly, which fixes the key order and the form 50.0 as well as the
    // values. Without a detour the key is left out rather than written as null.
    EXPECT_EQ(foundation::encodeJson(desktopSettingsToMap(loop)),
              QByteArray(R"({"speedLabel":"Car","kmh":50.0,"repeat":"loop","scenarios":[]})"));

    auto detour = route_core::Detour::fromMap(
        parse(R"({"name": "Bridge", "points": [[52.0, 4.0], [52.01, 4.01]], "leaveAtMeters": 120.0})"));
    const DesktopSettings full = DesktopSettings::defaults()
                                     .withSpeed(SpeedProfile::custom(7.5))
                                     .withScenarios({Scenario::withDefaults(ScenarioKind::drift)})
                                     .withDetour(detour);
    const Json map = desktopSettingsToMap(full);
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    // This order is not alphabetical, so it holds only while the JSON type keeps keys in the order
    // they were added.
    EXPECT_EQ(keys, (std::vector<std::string>{"speedLabel", "kmh", "repeat", "scenarios", "detour"}));
    EXPECT_EQ(map["detour"], detour->toMap());

    // The way back goes through encoded text and not just the map, so the encoder and decoder are
    // part of the check.
    const DesktopSettings back = desktopSettingsFromMap(foundation::decodeJson(foundation::encodeJson(map)));
    EXPECT_EQ(back.speed, SpeedProfile::custom(7.5));
    EXPECT_EQ(back.scenarios, full.scenarios);
    ASSERT_NE(back.detour, nullptr);
    // Reading builds a new detour object, so the contents are compared and not the pointers.
    EXPECT_EQ(back.detour->toMap(), detour->toMap());
}

// The test framework makes a new fixture for each test, so each one starts with an empty folder,
// and QTemporaryDir removes it afterwards.
class StoreTest : public ::testing::Test {
protected:
    QString file() const { return dir.path() + QStringLiteral("/player_settings.json"); }
    // Every call gives a new blob store over the same folder. Two settings stores made from it
    // share nothing but the file.
    std::shared_ptr<foundation::BlobStore> disk() {
        return std::make_shared<foundation::DirectoryBlobStore>(foundation::fixedPath(dir.path()));
    }
    QTemporaryDir dir;
};

TEST_F(StoreTest, WritesTheWholeFileAndReadsItBack) {
    DesktopSettingsStore store(disk());
    EXPECT_FALSE(runTask(store.read(QStringLiteral("a"))).has_value());
    runTask(store.write(QStringLiteral("a"), DesktopSettings::defaults().withRepeat(PlaybackRepeat::loop)));
    runTask(store.write(QStringLiteral("b"), DesktopSettings::defaults().withSpeed(SpeedProfile::walk())));
    // The second write must carry the first entry along, since both routes live in the same file.
    EXPECT_EQ(readFile(file()), QByteArray(R"({"a":{"speedLabel":"Car","kmh":50.0,"repeat":"loop","scenarios":[]},)"
                                           R"("b":{"speedLabel":"Walk","kmh":5.0,"repeat":"once","scenarios":[]}})"));

    // A new store has nothing in memory from the writes above, so this value has to come from the
    // file.
    DesktopSettingsStore again(disk());
    EXPECT_EQ(runTask(again.read(QStringLiteral("b")))->speed, SpeedProfile::walk());
    runTask(again.remove(QStringLiteral("a")));
    EXPECT_FALSE(readFile(file()).contains("\"a\""));

    // Removing a route without an entry leaves the file untouched.
    const QDateTime stamp = QFileInfo(file()).lastModified();
    // Both the bytes and the time are kept, because a rewrite with equal content would show only
    // in the time.
    const QByteArray bytes = readFile(file());
    runTask(again.remove(QStringLiteral("c")));
    EXPECT_EQ(readFile(file()), bytes);
    EXPECT_EQ(QFileInfo(file()).lastModified(), stamp);
}

TEST_F(StoreTest, OpeningSweepsOnlyStaleTemporariesOfItsFile) {
    const testing_support::LeftTemporaries left(file());
    ASSERT_TRUE(left.made());
    DesktopSettingsStore store(disk());
    // There is no entry to find; the read makes sure the store has opened its file before the
    // leftovers are looked at.
    EXPECT_FALSE(runTask(store.read(QStringLiteral("a"))).has_value());
    EXPECT_TRUE(left.swept());
}

TEST_F(StoreTest, OverlappingWritesForDifferentRoutesKeepEveryEntry) {
    // The wrapper makes the disk operations suspend, so the four writes are under way together. If
    // each started from the same empty file, the last one would win and one entry would be left
    // instead of four.
    DesktopSettingsStore store(std::make_shared<testing_support::SuspendingBlobStore>(disk()));
    int done = 0;
    std::vector<QCoro::Task<void>> running;
    for (const char* id : {"r1", "r2", "r3", "r4"}) {
        // Store, id and counter are passed as parameters and not captured. Parameters live on in
        // the coroutine's frame, while captures belong to the lambda object, a temporary that is
        // gone after this statement, before a suspended write resumes.
        running.push_back([](DesktopSettingsStore& s, QString routeId, int& count) -> QCoro::Task<void> {
            co_await s.write(routeId, DesktopSettings::defaults());
            ++count;
        }(store, QString::fromLatin1(id), done));
    }
    ASSERT_TRUE(waitUntil([&] { return done == 4; }));
    const Json map = foundation::decodeJson(readFile(file()));
    EXPECT_EQ(map.size(), 4u);
}

TEST_F(StoreTest, AnUnreadableFileIsKeptAsideBeforeTheFirstWrite) {
    testing_support::ScopedErrorSink errors;
    writeFile(file(), QByteArray("{\"a\": {\"kmh\": 5"));  // cut short
    DesktopSettingsStore store(disk());
    // Reading alone gives no entry and reports nothing; the report comes with the first write.
    EXPECT_FALSE(runTask(store.read(QStringLiteral("a"))).has_value());
    EXPECT_TRUE(errors.reports().isEmpty());

    runTask(store.write(QStringLiteral("b"), DesktopSettings::defaults()));
    // The cut-off text must survive byte for byte beside the new file.
    EXPECT_EQ(readFile(file() + QStringLiteral(".unreadable")), QByteArray("{\"a\": {\"kmh\": 5"));
    EXPECT_TRUE(foundation::decodeJson(readFile(file())).contains("b"));
    ASSERT_EQ(errors.reports().size(), 1);
    EXPECT_TRUE(errors.reports().front().startsWith(QStringLiteral("player_settings: ")));

    // Set aside once: later writes just replace the new file.
    runTask(store.write(QStringLiteral("c"), DesktopSettings::defaults()));
    EXPECT_EQ(errors.reports().size(), 1);
    // The two entries are "b" and "c"; nothing is recovered from the cut-off file.
    EXPECT_EQ(foundation::decodeJson(readFile(file())).size(), 2u);
}

// Damage is judged per entry: one bad value hides that route's settings but not its neighbours'.
TEST_F(StoreTest, ADamagedEntryReadsAsNoneAndTheOthersStay) {
    writeFile(file(), QByteArray(R"({"bad": {"kmh": "x"}, "good": {"kmh": 5.0, "speedLabel": "Walk"}, "odd": 3})"));
    DesktopSettingsStore store(disk());
    EXPECT_FALSE(runTask(store.read(QStringLiteral("bad"))).has_value());
    EXPECT_FALSE(runTask(store.read(QStringLiteral("odd"))).has_value());
    EXPECT_EQ(runTask(store.read(QStringLiteral("good")))->speed, SpeedProfile::walk());
    runTask(store.write(QStringLiteral("new"), DesktopSettings::defaults()));
    const Json map = foundation::decodeJson(readFile(file()));
    // The three entries from the file plus the new one. A write carries the damaged ones over as
    // they stand, so "bad" still holds its "x".
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map["bad"]["kmh"], "x");
}

class PlayerSettingsTest : public RoutesFixture {};

// Settings changed while no route is active are kept in memory under the null string as their id,
// and the first route to become active takes them over.
TEST_F(PlayerSettingsTest, SettingsMadeWithoutARoutePassToTheFirstActiveRoute) {
    EXPECT_TRUE(listed().empty());
    settings().setSpeed(SpeedProfile::walk());
    EXPECT_EQ(memory().get(QString())->speed, SpeedProfile::walk());
    EXPECT_FALSE(QFile::exists(settingsPath()));

    const auto first = import(QStringLiteral("First"));
    EXPECT_EQ(activeSaved().value()->id, first.id);
    EXPECT_EQ(settings().state().speed, SpeedProfile::walk());
    // The settings are moved, not copied, so nothing stays behind under the empty id.
    EXPECT_FALSE(memory().contains(QString()));
    // Taking them over writes nothing; the file appears only with the next change.
    EXPECT_FALSE(QFile::exists(settingsPath()));

    settings().setRepeat(PlaybackRepeat::loop);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(settingsPath()); }));
    const Json map = foundation::decodeJson(readFile(settingsPath()));
    // The walking speed was chosen before the route existed, yet it is stored now, because a save
    // writes the route's complete settings.
    EXPECT_EQ(map[first.id.toStdString()]["speedLabel"], "Walk");
    EXPECT_EQ(map[first.id.toStdString()]["repeat"], "loop");

    // The next route starts from its own (default) settings.
    const auto second = import(QStringLiteral("Second"));
    selected().setState(second.id);
    EXPECT_EQ(settings().state(), DesktopSettings::defaults());
    selected().setState(first.id);
    EXPECT_EQ(settings().state().repeat, PlaybackRepeat::loop);
}

// The changes are made before the stored settings arrive, and the result has to hold both.
TEST_F(PlayerSettingsTest, AQuickChangeWhileTheStoredSettingsLoadKeepsThem) {
    const auto saved = import(QStringLiteral("Stored"));
    const Scenario drift = Scenario::withDefaults(ScenarioKind::drift);
    {
        DesktopSettingsStore seed(
            std::make_shared<foundation::DirectoryBlobStore>(foundation::fixedPath(support.path())));
        runTask(
            seed.write(saved.id, DesktopSettings::defaults().withRepeat(PlaybackRepeat::loop).withScenarios({drift})));
    }
    // A new run whose settings file sits on a slow disk.
    container = nullptr;
    // Calling SetUp by hand builds a second container, while the support folder keeps the seeded
    // file.
    SetUp();
    // The override has to be in place before listed() and settings() below, which put the
    // container to use.
    container->override(desktopSettingsStoreProvider, [this](ProviderContainer&) {
        return std::make_unique<DesktopSettingsStore>(std::make_shared<testing_support::SuspendingBlobStore>(
            std::make_shared<foundation::DirectoryBlobStore>(foundation::fixedPath(support.path()))));
    });
    listed();
    auto& player = settings();
    // Guards the test itself: if the load had already finished, the changes below would not
    // overlap with it.
    ASSERT_TRUE(player.isLoading());
    player.setSpeed(SpeedProfile::custom(12));
    player.addScenario(Scenario::withDefaults(ScenarioKind::jitter));
    EXPECT_EQ(player.state().speed, SpeedProfile::custom(12));

    const DesktopSettings settled = runTask(player.settled());
    // The new speed of 12 wins, the loop comes from the file, and the added jitter goes behind the
    // stored drift, which makes two scenarios in that order.
    EXPECT_EQ(settled.speed, SpeedProfile::custom(12));
    EXPECT_EQ(settled.repeat, PlaybackRepeat::loop);
    ASSERT_EQ(settled.scenarios.size(), 2u);
    EXPECT_EQ(settled.scenarios[0], drift);
    EXPECT_EQ(settled.scenarios[1].kind, ScenarioKind::jitter);
    EXPECT_EQ(player.state(), settled);

    // The file exists since the seeding, so its presence proves nothing; the new speed in it marks
    // the finished save.
    ASSERT_TRUE(waitUntil([&] { return readFile(settingsPath()).contains("12.0"); }));
    const DesktopSettings onDisk =
        desktopSettingsFromMap(foundation::decodeJson(readFile(settingsPath()))[saved.id.toStdString()]);
    EXPECT_EQ(onDisk.repeat, PlaybackRepeat::loop);
    EXPECT_EQ(onDisk.scenarios, settled.scenarios);
}

TEST_F(PlayerSettingsTest, StoredSettingsAreShownOnceLoadedAndReadOncePerRun) {
    const auto a = import(QStringLiteral("A"));
    const auto b = import(QStringLiteral("B"));
    selected().setState(a.id);
    // The selection moves on to the other route right after this change, and the save must still
    // land under the first route's id.
    settings().setSpeed(SpeedProfile::truck());
    selected().setState(b.id);
    // The container is dropped next, so the save has to be on disk before that.
    ASSERT_TRUE(waitUntil([&] { return readFile(settingsPath()).contains("Truck"); }));

    // A later run shows what was stored.
    container = nullptr;
    SetUp();
    listed();
    selected().setState(a.id);
    // settled() waits for the load; reading the state at once could show the settings from before
    // it.
    EXPECT_EQ(runTask(settings().settled()).speed, SpeedProfile::truck());
    // Changing the file behind the run's back does not change what the run shows.
    QFile::remove(settingsPath());
    selected().setState(b.id);
    selected().setState(a.id);
    // With the file gone, the truck speed can only come from what this run already holds.
    EXPECT_EQ(settings().state().speed, SpeedProfile::truck());
}

TEST_F(PlayerSettingsTest, ScenarioListChangesAndABadIndex) {
    import(QStringLiteral("R"));
    auto& player = settings();
    player.addScenario(Scenario::withDefaults(ScenarioKind::jitter));
    player.addScenario(Scenario::withDefaults(ScenarioKind::teleport));
    // Removing the jitter at 0 moves the teleport down to index 0.
    player.removeScenarioAt(0);
    ASSERT_EQ(player.state().scenarios.size(), 1u);
    EXPECT_EQ(player.state().scenarios[0].kind, ScenarioKind::teleport);
    const DesktopSettings before = player.state();
    // With one scenario left, 0 is the only valid index, so 1 is the first past the end. Both bad
    // calls must throw before they change anything.
    EXPECT_THROW(player.removeScenarioAt(1), foundation::RangeError);
    EXPECT_THROW(player.removeScenarioAt(-1), foundation::RangeError);
    EXPECT_EQ(player.state(), before);
}

TEST_F(PlayerSettingsTest, AFailedWriteIsReportedAndTheChangeStays) {
    testing_support::ScopedErrorSink errors;
    import(QStringLiteral("R"));
    auto& player = settings();
    // The load ends before the folder blocks the path, so the report below comes from the write
    // and not from the read.
    runTask(player.settled());
    // A folder where the file should be makes every write fail.
    QDir(support.path()).mkdir(QStringLiteral("player_settings.json"));
    player.setRepeat(PlaybackRepeat::pingPong);
    ASSERT_TRUE(waitUntil([&] { return !errors.reports().isEmpty(); }));
    EXPECT_TRUE(errors.reports().front().startsWith(QStringLiteral("player_settings: ")));
    // The player keeps showing the choice although it could not be stored.
    EXPECT_EQ(player.state().repeat, PlaybackRepeat::pingPong);
}

TEST_F(PlayerSettingsTest, PlannedDetourFollowsTheSettingsAndTheLoadedRoute) {
    import(QStringLiteral("Line"));
    auto& planned = container->read(desktopPlannedDetourProvider);
    // A planned detour needs the loaded route. Without this wait the null below could just mean
    // that the route is still loading.
    runTask(activeRoute().future());
    EXPECT_EQ(planned.value(), nullptr);

    auto detour =
        route_core::Detour::fromMap(parse(R"({"name": "Side", "points": [[52.3705, 4.8905], [52.3715, 4.8915]]})"));
    settings().setDetour(detour);
    ASSERT_NE(planned.value(), nullptr);
    // The plan holds the very detour object that was set, not a copy.
    EXPECT_EQ(planned.value()->detour.get(), detour.get());
    const auto first = planned.value();
    // An unrelated change keeps the same value.
    settings().setRepeat(PlaybackRepeat::loop);
    // Pointers are compared here, so an equal but newly built plan would fail.
    EXPECT_EQ(planned.value(), first);

    settings().setDetour(nullptr);
    EXPECT_EQ(planned.value(), nullptr);
}

}  // namespace
}  // namespace vepra::routes_test
