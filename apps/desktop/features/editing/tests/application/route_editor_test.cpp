/*
 * Runs the route editor against a real folder of route files, reached through a store that can
 * fail or hold its writes. The tests open an edit on a short drawn line, change it through the
 * editor and read the outcome from the edit state, the selection and the files. They cover
 * starting, the undo history, deleting, saving and its failures, and losing the edit to another
 * selection. The last test uses a line long enough for its edits to be made on a worker, where
 * results arrive later and can be out of date.
 */
#include "features/editing/application/route_editor.h"

#include "features/common/application/common_providers.h"
#include "features/detour/application/detour_drawing.h"
#include "features/routes/application/routes_providers.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/edit/route_edit.h"
#include "testing/failing_blob_store.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>

namespace vepra {
namespace {

using testing_support::at;
using testing_support::runTask;

// Gives each test its own temporary folder and provider container, so no routes or selection carry
// over between tests.
class RouteEditorTest : public ::testing::Test {
protected:
    // The overrides have to be in place before a test first reads a provider, since whatever is
    // built from them keeps the folder and store it was given.
    void SetUp() override {
        ASSERT_TRUE(support.isValid());
        container.override(supportFolderProvider, [this](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support.path()));
        });
        // Keeps a second handle on the store so that tests can make its writes fail or wait.
        // `store` is null until this factory has run; the tests use it only after a route has been
        // added.
        container.override(routeRepositoryProvider, [this](ProviderContainer&) {
            store = std::make_shared<testing_support::FailingBlobStore>(
                std::make_shared<foundation::DirectoryBlobStore>(foundation::fixedPath(routesPath())));
            return std::make_unique<route_core::RouteRepository>(store, foundation::systemClock());
        });
    }

    QString routesPath() const { return support.path() + QStringLiteral("/routes"); }
    Routes& routes() { return container.read(routesProvider); }
    RouteEditor& editor() { return container.read(routeEditorProvider); }
    // Valid only while an edit is open. The reference follows the live state, so a test that
    // compares before and after has to take a copy.
    const RouteEditState& edit() { return *editor().state(); }

    // Four points due east, about 680 m apart.
    route_core::SavedRoute addLine(const QString& name = QStringLiteral("Canal")) {
        return runTask(routes().addDrawn(name, {at(52.0, 4.00), at(52.0, 4.01), at(52.0, 4.02), at(52.0, 4.03)}));
    }
    // Adds the four-point line and opens it, leaving one version in the history and nothing
    // selected.
    route_core::SavedRoute started() {
        const route_core::SavedRoute saved = addLine();
        runTask(editor().start(saved));
        return saved;
    }

    // Declared before the container so that it is destroyed after it: the folder still exists
    // while the providers are torn down.
    QTemporaryDir support;
    std::shared_ptr<testing_support::FailingBlobStore> store;
    ProviderContainer container;
};

TEST_F(RouteEditorTest, StartLoadsTheLineSelectsTheRouteAndEndsADetourDrawing) {
    const route_core::SavedRoute other = addLine(QStringLiteral("Other"));
    // Another route is selected and a detour drawing is running, so the start has something to
    // replace and something to end.
    container.read(selectedRouteProvider).setState(other.id);
    container.read(detourDrawingProvider).start(DrawPurpose::planned);
    const route_core::SavedRoute saved = started();
    ASSERT_TRUE(editor().state());
    EXPECT_EQ(edit().saved, saved);
    // The loaded line is itself version 0 of the history, so a fresh edit has one version and
    // stands at index 0.
    ASSERT_EQ(edit().history.size(), 1u);
    EXPECT_EQ(edit().current().name, "Canal");
    EXPECT_EQ(edit().current().points.size(), 4u);
    EXPECT_EQ(edit().at, 0);
    EXPECT_FALSE(edit().selected);
    EXPECT_FALSE(edit().changed());
    EXPECT_EQ(container.read(selectedRouteProvider).state(), std::optional<QString>(saved.id));
    EXPECT_EQ(container.read(detourDrawingProvider).state().purpose, DrawPurpose::none);
    EXPECT_TRUE(edit().toString().startsWith("RouteEditState(saved: SavedRoute(id: " + saved.id))
        << edit().toString().toStdString();
}

TEST_F(RouteEditorTest, AMissingSourceBeginsNothingAndLeavesTheSelection) {
    const route_core::SavedRoute kept = addLine(QStringLiteral("Kept"));
    const route_core::SavedRoute gone = addLine(QStringLiteral("Gone"));
    // Selecting a different route shows that the failed start did not move the selection to the
    // route it could not load.
    container.read(selectedRouteProvider).setState(kept.id);
    // The entry stays listed, its source file is gone.
    QDir folder(routesPath() + "/" + gone.id);
    for (const QString& f : folder.entryList(QDir::Files)) {
        if (f != QLatin1String("meta.json")) {
            ASSERT_TRUE(folder.remove(f));
        }
    }
    EXPECT_ANY_THROW(runTask(editor().start(gone)));
    EXPECT_FALSE(editor().state());
    EXPECT_EQ(container.read(selectedRouteProvider).state(), std::optional<QString>(kept.id));
}

// One step of an edit and what the edit reads afterwards.
struct Step {
    const char* what;
    std::function<void(RouteEditor&)> act;
    // Index of the version shown. Undo and redo move it without changing `versions`: after one
    // undo from the third version it is 1 while `versions` stays 3.
    int at;
    size_t versions;
    size_t points;
    std::optional<int> selected;
    // Stays empty after a plain select, but holds the point's own index after an insert or a move.
    std::vector<int> group;
    bool changed;
    bool canRedo;
};

// The rows run in order on one edit, so each starts from the version and selection the row before
// left. Adding, removing or moving a row changes what the later ones must expect.
TEST_F(RouteEditorTest, TheHistoryRules) {
    started();
    // Lies between points 1 (4.01) and 2 (4.02), so the insert puts it at index 2 and moves the
    // old point 2 to index 3.
    const route_core::GeoPoint between = at(52.0001, 4.015);  // near the middle of segment 1
    const Step steps[] = {
        {"undo on the first version", [](RouteEditor& e) { e.undo(); }, 0, 1, 4, std::nullopt, {}, false, false},
        {"redo on the last version", [](RouteEditor& e) { e.redo(); }, 0, 1, 4, std::nullopt, {}, false, false},
        {"select with a group",
         [](RouteEditor& e) {
             e.select(1, {1, 2});
         },
         0,
         1,
         4,
         1,
         {1, 2},
         false,
         false},
        {"select none drops the group",
         [](RouteEditor& e) { e.select(std::nullopt, {1}); },
         0,
         1,
         4,
         std::nullopt,
         {},
         false,
         false},
        {"insert selects the new point", [=](RouteEditor& e) { e.insert(between); }, 1, 2, 5, 2, {2}, true, false},
        {"a drag back to the same place records nothing",
         [](RouteEditor& e) { e.move(0, at(52.0, 4.00)); },
         1,
         2,
         5,
         0,
         {0},
         true,
         false},
        {"move collapses the group into the dragged point",
         [](RouteEditor& e) {
             // Of five points, 1, 2 and 3 become one, leaving three. Two members of the group lay
             // before the dragged index 3, so the merged point ends up at index 1.
             e.move(3, at(52.001, 4.02), {1, 2, 3});
         },
         2,
         3,
         3,
         1,
         {1},
         true,
         false},
        {"undo keeps an index that exists, alone", [](RouteEditor& e) { e.undo(); }, 1, 3, 5, 1, {1}, true, true},
        {"select the last point", [](RouteEditor& e) { e.select(4); }, 1, 3, 5, 4, {}, true, true},
        {"redo clears an index that is gone", [](RouteEditor& e) { e.redo(); }, 2, 3, 3, std::nullopt, {}, true, false},
        {"undo twice reaches the loaded version",
         [](RouteEditor& e) {
             e.undo();
             e.undo();
         },
         0,
         3,
         4,
         std::nullopt,
         {},
         false,
         true},
        {"a new edit after undo drops the redo steps",
         [](RouteEditor& e) {
             // From version 0 with four points, the delete drops the two undone versions and adds
             // its own: two versions, the second with three points.
             e.select(3);
             e.deleteSelected();
         },
         1,
         2,
         3,
         std::nullopt,
         {},
         true,
         false},
        {"delete does nothing without a selection",
         [](RouteEditor& e) { e.deleteSelected(); },
         1,
         2,
         3,
         std::nullopt,
         {},
         true,
         false},
        {"a group leaving one point cannot be deleted",
         [](RouteEditor& e) {
             // Deleting two of three points would leave one, so nothing is recorded, and the
             // selection and group stay as they were.
             e.select(0, {0, 1});
             e.deleteSelected();
         },
         1,
         2,
         3,
         0,
         {0, 1},
         true,
         false},
        {"a single point of three can",
         [](RouteEditor& e) {
             e.select(1);
             e.deleteSelected();
         },
         2,
         3,
         2,
         std::nullopt,
         {},
         true,
         false},
        {"the last two stay",
         [](RouteEditor& e) {
             // Only two points are left by now, so even a single one is refused, and it stays
             // selected.
             e.select(1);
             e.deleteSelected();
         },
         2,
         3,
         2,
         1,
         {},
         true,
         false},
    };
    for (const Step& s : steps) {
        s.act(editor());
        // Stops here if a step closed the edit, since reading it below would dereference an empty
        // optional.
        ASSERT_TRUE(editor().state()) << s.what;
        const RouteEditState& e = edit();
        EXPECT_EQ(e.at, s.at) << s.what;
        EXPECT_EQ(e.history.size(), s.versions) << s.what;
        EXPECT_EQ(e.current().points.size(), s.points) << s.what;
        EXPECT_EQ(e.selected, s.selected) << s.what;
        EXPECT_EQ(e.group, s.group) << s.what;
        EXPECT_EQ(e.changed(), s.changed) << s.what;
        EXPECT_EQ(e.canRedo(), s.canRedo) << s.what;
        // The loaded line stays available as the original at every step, even after a new edit has
        // cut off the undone versions.
        EXPECT_EQ(e.original().points.size(), 4u) << s.what;
    }
}

TEST_F(RouteEditorTest, DeleteNeedsTwoPointsLeft) {
    struct Case {
        std::optional<int> selected;
        std::vector<int> group;
        std::vector<int> toDelete;
        bool canDelete;
    };
    // With four points, deleting one leaves three and deleting two leaves two, both allowed;
    // deleting three would leave one and is refused. With an empty group the selected point alone
    // is deleted.
    const Case cases[] = {
        {std::nullopt, {}, {}, false}, {1, {}, {1}, true}, {1, {1, 2}, {1, 2}, true}, {1, {0, 1, 2}, {0, 1, 2}, false}};
    started();
    for (const Case& c : cases) {
        // Works on a changed copy and leaves the editor alone, so each case starts from the same
        // four points.
        RouteEditState s = edit().withSelected(c.selected).withGroup(c.group);
        EXPECT_EQ(s.toDelete(), c.toDelete);
        EXPECT_EQ(s.canDelete(), c.canDelete);
    }
}

TEST_F(RouteEditorTest, SaveWritesTheLineReloadsTheActiveRouteAndEnds) {
    const route_core::SavedRoute saved = started();
    editor().move(1, at(52.005, 4.01));
    const auto result = runTask(editor().save());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->id, saved.id);
    EXPECT_EQ(result->name, saved.name);
    EXPECT_FALSE(editor().state());
    // Loads through the entry the save returned, so this reads what was written and not the
    // editor's memory.
    const route_core::GeoRoute onDisk = runTask(container.read(routeRepositoryProvider).load(*result));
    ASSERT_EQ(onDisk.points.size(), 4u);
    EXPECT_NEAR(onDisk.points[1].lat, 52.005, 1e-6);
    // The route was not selected again after the save, so a new latitude here means the save
    // itself refreshed the active route. There may be no value yet, or a value without a route,
    // hence the two checks.
    const auto* active = container.read(activeRouteProvider).state().valueOrNull();
    ASSERT_TRUE(active && *active);
    EXPECT_NEAR((*active)->points[1].lat, 52.005, 1e-6);
}

TEST_F(RouteEditorTest, SaveWithoutChangesEndsAndGivesTheEntryUnchanged) {
    const route_core::SavedRoute saved = started();
    editor().insert(at(52.0, 4.005));
    // Leaves two versions in the history but shows the first, so the edit counts as unchanged
    // although it was worked on.
    editor().undo();
    const auto result = runTask(editor().save());
    EXPECT_EQ(result, std::optional<route_core::SavedRoute>(saved));
    EXPECT_FALSE(editor().state());
    // The save before ended the edit, so a second one has nothing to save and gives no entry.
    EXPECT_EQ(runTask(editor().save()), std::nullopt);
}

TEST_F(RouteEditorTest, AFailedSaveKeepsTheEditAndPassesTheFailureOn) {
    started();
    editor().insert(at(52.0, 4.005));
    // A copy, because the edit itself goes through the save before it is compared.
    const RouteEditState before = edit();
    // Set only after the line has been added, as that needs a working write.
    store->failWrites = true;
    EXPECT_THROW(runTask(editor().save()), foundation::FileSystemException);
    ASSERT_TRUE(editor().state());
    EXPECT_EQ(edit(), before);
    // A flag left on would lock the edit, since changes are ignored while saving, and the user
    // could not go on or try again.
    EXPECT_FALSE(edit().saving);
}

TEST_F(RouteEditorTest, WhileSavingTheEditTakesNoChanges) {
    started();
    editor().insert(at(52.0, 4.005));
    store->holdWrites();
    bool done = false;
    std::optional<route_core::SavedRoute> result;
    // Run as a task of its own because waiting for the save here would not end: its write is held
    // until the test releases it. It captures locals by reference, so the test waits for `done`
    // before they go out of scope.
    auto saving = [&]() -> QCoro::Task<void> {
        auto task = editor().save();
        result = co_await std::move(task);
        done = true;
    };
    auto task = saving();
    // Waiting for the held write makes sure that the changes below arrive in the middle of the
    // save.
    ASSERT_TRUE(testing_support::waitUntil([&] { return store->waiting() > 0; }));
    ASSERT_TRUE(edit().saving);
    const RouteEditState during = edit();
    editor().insert(at(52.0, 4.025));
    editor().undo();
    editor().select(0);
    EXPECT_EQ(edit(), during);
    store->releaseWrites();
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
    EXPECT_FALSE(editor().state());
    ASSERT_TRUE(result);
    // Four drawn points and the one inserted before the save; the insert tried during it would
    // have made six.
    EXPECT_EQ(result->pointCount, 5);
}

TEST_F(RouteEditorTest, SelectingAnotherRouteDropsTheEdit) {
    const route_core::SavedRoute other = addLine(QStringLiteral("Other"));
    const route_core::SavedRoute saved = started();
    editor().insert(at(52.0, 4.005));
    SelectedRoute& selected = container.read(selectedRouteProvider);
    // Setting the id that is already selected must not count as a switch, or the open edit would
    // be lost.
    selected.setState(saved.id);
    EXPECT_TRUE(editor().state());
    selected.setState(other.id);
    EXPECT_FALSE(editor().state());
    // Nothing was written.
    EXPECT_EQ(runTask(container.read(routeRepositoryProvider).load(saved)).points.size(), 4u);
}

// Each edit of such a line is made from the version shown at the call, and its result counts only
// if that version is still the one shown when it arrives.
TEST_F(RouteEditorTest, ALongLinesEditIsMadeOffTheCallAndDroppedWhenTheEditMovedOnMeanwhile) {
    std::vector<route_core::GeoPoint> points;
    // Longitude grows by 0.00001 a point, so point 125'000 lies at 4.0 + 1.25 = 5.25, and the move
    // below changes only its latitude.
    for (int i = 0; i < 250'000; ++i) points.push_back(at(52.0 + (i % 2) * 0.00001, 4.0 + i * 0.00001));
    const route_core::SavedRoute saved = runTask(routes().addDrawn(QStringLiteral("Long"), points));
    runTask(editor().start(saved));
    ASSERT_TRUE(editor().state());
    const RouteEditState::Version loaded = edit().currentVersion();
    ASSERT_EQ(loaded->points.size(), points.size());

    // The move shows once made, and only that point moved.
    editor().move(125'000, at(52.001, 5.25));
    EXPECT_EQ(edit().currentVersion(), loaded);  // not yet: it is made on a worker
    ASSERT_TRUE(testing_support::waitUntil([&] { return edit().at == 1; }));
    const route_core::GeoRoute& moved = edit().current();
    ASSERT_EQ(moved.points.size(), points.size());
    EXPECT_EQ(edit().selected, std::optional<int>(125'000));
    EXPECT_DOUBLE_EQ(moved.points[125'000].lat, 52.001);
    EXPECT_DOUBLE_EQ(moved.points[125'000].lng, 5.25);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 125'000) continue;
        // An assertion, so that a broken copy stops at the first wrong point and does not report
        // up to 250'000 of them.
        ASSERT_EQ(moved.points[i], loaded->points[i]) << i;
    }
    EXPECT_EQ(edit().original(), *loaded);  // the first version is as loaded

    // An insert made from a version the edit has left (undone meanwhile) is dropped.
    editor().insert(at(52.0, 4.5));
    // Takes effect at once, before the insert can be delivered, so the version the insert was made
    // from is no longer shown.
    editor().undo();
    ASSERT_EQ(edit().at, 0);
    editor().move(0, at(52.0, 3.99));  // made from the version shown now: this one counts
    ASSERT_TRUE(testing_support::waitUntil([&] { return edit().at == 1; }));
    // Both made and delivered, whichever came first.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    // The loaded line and the last move: the undone first move was cut off. An insert that got
    // through would show as another version or as 250'001 points.
    EXPECT_EQ(edit().history.size(), 2u);
    EXPECT_EQ(edit().current().points.size(), points.size());
    EXPECT_DOUBLE_EQ(edit().current().points[0].lng, 3.99);
}

}  // namespace
}  // namespace vepra
