// Editing a saved route's line on the routes page: begin, change points on the map, undo and redo,
// save or leave, and what a run or another route does to an open edit.
#include "editing_test_support.h"
#include "features/common/application/common_providers.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/discard_changes_dialog.h"
#include "features/editing/presentation/edit_bar.h"
#include "features/editing/presentation/edit_route_button.h"
#include "features/editing/presentation/route_edit_view.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/route_map_card.h"
#include "features/routes/presentation/routes_page.h"
#include "foundation/storage/directory_blob_store.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/snack_host.h"
#include "testing/app/app_harness.h"
#include "testing/app/route_list.h"
#include "testing/failing_blob_store.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/map/route_edit_map.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/route_card.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using editing_test::english;
using editing_test::modal;
using editing_test::page;
using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// The same editor object the page works with. Its state is empty while no route is being edited,
// which is how the tests tell that an edit has ended.
RouteEditor& editor(AppHarness& h) { return h.container().read(routeEditorProvider); }

// Four points due east, about 680 m apart.
route_core::SavedRoute addLine(AppHarness& h, const QString& name) {
    // Runs the task to its end, so the returned route has the id that callers select it by. The
    // points have indices 0 to 3, and tests find their handles by these.
    return testing_support::runTask(
        h.container()
            .read(routesProvider)
            .addDrawn(name, {at(52.0, 4.00), at(52.0, 4.01), at(52.0, 4.02), at(52.0, 4.03)}));
}

// The line as a fresh read of the library on disk has it.
std::vector<route_core::GeoPoint> onDisk(AppHarness& h, const route_core::SavedRoute& route) {
    // A second repository over the same folder, so the answer comes from the written files and not
    // from anything the app holds in memory.
    auto fresh = route_core::routeRepositoryIn(foundation::fixedPath(h.supportPath() + QStringLiteral("/routes")));
    // The caller's copy dates from before the edit, so the entry now listed under the same id is
    // loaded. If the id is not listed, the caller's copy is used.
    const route_core::SavedRoute listed = [&] {
        for (const auto& r : testing_support::runTask(fresh.list())) {
            if (r.id == route.id) return r;
        }
        return route;
    }();
    return testing_support::runTask(fresh.load(listed)).points;
}

// The button of the active route; one of a route shown before may wait for its deletion.
EditRouteButton* editButton(AppHarness& h) {
    // Gives null when no route is active or the panel has no button for it yet. Callers waiting
    // for a button therefore test the pointer before asking whether it is enabled.
    const auto& active = h.container().read(activeSavedRouteProvider).value();
    for (EditRouteButton* b : page(h).playerPanel()->findChildren<EditRouteButton*>()) {
        if (active && b->route().id == active->id) return b;
    }
    return nullptr;
}

// The edit view with its map ready and handles built.
RouteEditView* openView(AppHarness& h) {
    RouteMapCard& card = *page(h).mapCard();
    RouteEditView* view = nullptr;
    const bool ready = waitUntil([&] {
        // Looked up afresh on each poll, because the view appears only some time after the edit
        // begins. The conditions build on one another: the map must exist before its view can be
        // ready, and handles must be there before a test can press one.
        view = card.showsEditView() ? card.findChild<RouteEditView*>() : nullptr;
        return view && view->map() && view->map()->view()->isReady() && view->map()->handleIndices() &&
               !view->map()->handleIndices()->empty();
    });
    return ready ? view : nullptr;
}

// In the handle's own coordinates, which is what QTest expects for events sent to that widget.
QPoint handleCenter(ui::RouteEditHandle* handle) { return QPoint(handle->width() / 2, handle->height() / 2); }

TEST(RouteEditing, DragUndoRedoDeleteAndSaveFromTheButton) {
    AppHarness h(english());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    const route_core::SavedRoute saved = addLine(h, QStringLiteral("Canal"));
    h.container().read(selectedRouteProvider).setState(saved.id);
    EditRouteButton* button = nullptr;
    // Keeps the button from the poll that succeeded, so it is known not to be null below.
    ASSERT_TRUE(waitUntil([&] { return (button = editButton(h)) && button->isEnabled(); }));
    EXPECT_EQ(button->toolTip(), "Edit route");
    QTest::mouseClick(button, Qt::LeftButton);
    RouteEditView* view = openView(h);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Editing this route");
    EditBar& bar = *view->bar();
    EXPECT_EQ(bar.title()->text(), "Editing Canal");
    EXPECT_TRUE(bar.summary()->text().endsWith(" km · 4 points")) << bar.summary()->text().toStdString();
    // Nothing has been changed yet, so there is nothing to save or to undo.
    EXPECT_FALSE(bar.saveButton()->isEnabled());
    EXPECT_FALSE(bar.undoButton()->isEnabled());
    EXPECT_EQ(bar.deleteButton()->toolTip(), "Delete point: select one first");
    // The view takes the focus when it opens, so the editing keys work without a click first.
    EXPECT_TRUE(view->hasFocus());

    // Drag point 1 a little north.
    ui::RouteEditMap& map = *view->map();
    ui::RouteEditHandle* handle = map.handleFor(1);
    ASSERT_NE(handle, nullptr);
    const QPoint from = handleCenter(handle);
    // Screen y grows downwards, so -40 moves the point up the map, to the north.
    const QPoint to = from + QPoint(0, -40);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    // The drag passes through a halfway position on purpose: however many moves it has, it must
    // end up as a single step in the history, which `at` being 1 shows below.
    QTest::mouseMove(handle, from + QPoint(0, -20));
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    ASSERT_TRUE(waitUntil([&] { return editor(h).state() && editor(h).state()->at == 1; }));
    // Read back from the editor, because how far 40 px reach in degrees depends on the zoom. The
    // saved file is compared with this value later.
    const double draggedLat = editor(h).state()->current().points[1].lat;
    EXPECT_GT(draggedLat, 52.0);
    EXPECT_EQ(editor(h).state()->selected, std::optional<int>(1));
    EXPECT_TRUE(bar.saveButton()->isEnabled());
    EXPECT_TRUE(view->hasFocus()) << "a press on the map brings the keys back";

    // The keys, each pressed on the view, and where the edit stands afterwards.
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // Position in the edit's history: 0 is the route as opened, 1 is after the drag.
        int at;
    };
    // Runs from 1 as one chain: Ctrl+Z to 0, Ctrl+Shift+Z to 1, the same pair with Meta, then
    // Ctrl+Z to 0 and Ctrl+Y to 1. Alt+Z is no shortcut and must leave it at 1. Qt swaps Ctrl and
    // Meta on macOS, so both are tried. The chain has to end at 1, or the drag would be missing
    // from the save.
    const Key keys[] = {{Qt::Key_Z, Qt::ControlModifier, 0}, {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 1},
                        {Qt::Key_Z, Qt::MetaModifier, 0},    {Qt::Key_Z, Qt::MetaModifier | Qt::ShiftModifier, 1},
                        {Qt::Key_Z, Qt::ControlModifier, 0}, {Qt::Key_Y, Qt::ControlModifier, 1},
                        {Qt::Key_Z, Qt::AltModifier, 1}};
    for (const Key& k : keys) {
        QTest::keyClick(view, k.key, k.modifiers);
        EXPECT_EQ(editor(h).state()->at, k.at) << k.key << " " << k.modifiers.toInt();
    }

    // Select point 2 and delete it.
    ASSERT_NE(map.handleFor(2), nullptr);
    // A click without movement selects the point and adds no step of its own.
    QTest::mouseClick(map.handleFor(2), Qt::LeftButton, {}, handleCenter(map.handleFor(2)));
    ASSERT_EQ(editor(h).state()->selected, std::optional<int>(2));
    // The key's name differs between platforms, so the expected text is built with the same Qt
    // call instead of being written out.
    EXPECT_EQ(bar.deleteButton()->toolTip(),
              "Delete point (" + QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText) + ")");
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(editor(h).state()->current().points.size(), 3u);
    // The selected point is gone, and the selection must not slide on to the point that takes its
    // index.
    EXPECT_FALSE(editor(h).state()->selected);
    EXPECT_TRUE(bar.summary()->text().endsWith(" · 3 points")) << bar.summary()->text().toStdString();

    QTest::mouseClick(bar.saveButton(), Qt::LeftButton);
    // The editor drops its state once the save has succeeded, so an empty state stands for a
    // finished save.
    ASSERT_TRUE(waitUntil([&] { return !editor(h).state(); }));
    EXPECT_EQ(h.snacks().currentText(), "Saved Canal");
    ASSERT_TRUE(waitUntil([&] { return !page(h).mapCard()->showsEditView(); }));
    const std::vector<route_core::GeoPoint> line = onDisk(h, saved);
    ASSERT_EQ(line.size(), 3u);
    // A much tighter tolerance than for clicked points: both values come from the same edited
    // point, so only rounding in storage may lie between them.
    EXPECT_NEAR(line[1].lat, draggedLat, 1e-6);
    // Point 2 at 4.02 was deleted, so the former point 3 at 4.03 has moved up to index 2.
    EXPECT_NEAR(line[2].lng, 4.03, 1e-6);
    ASSERT_TRUE(waitUntil([&] { return editButton(h) && editButton(h)->isEnabled(); }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(RouteEditing, EscapeWithChangesAsksAndDiscardingRestoresTheRoute) {
    AppHarness h(english());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    const route_core::SavedRoute saved = addLine(h, QStringLiteral("Canal"));
    h.container().read(selectedRouteProvider).setState(saved.id);
    RouteListColumn& column = *page(h).listColumn();
    // The menu is opened for a row, so the route has to be in the list first.
    ASSERT_TRUE(waitUntil([&] { return column.model()->rowOf(saved.id) >= 0; }));
    QMenu* menu = column.openMenu(saved.id, QPoint(10, 10));
    ASSERT_NE(menu, nullptr);
    QAction* edit = nullptr;
    // The action is found by its English text, which is why the language was waited for above.
    for (QAction* a : menu->actions()) {
        if (a->text() == "Edit route") edit = a;
    }
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->trigger();
    // Triggering an action from code does not close its menu, so it is closed by hand before the
    // map is used.
    menu->close();
    RouteEditView* view = openView(h);
    ASSERT_NE(view, nullptr);

    // A click on the line between points 0 and 1 adds a point there.
    ui::RouteEditMap& map = *view->map();
    const QPointF a = map.view()->toScreen(at(52.0, 4.00));
    const QPointF b = map.view()->toScreen(at(52.0, 4.01));
    // The middle of the segment, near longitude 4.005, keeps the click away from the handles at
    // both ends, which would be selected instead.
    QTest::mouseClick(map.view(), Qt::LeftButton, {}, ((a + b) / 2).toPoint());
    ASSERT_TRUE(waitUntil([&] { return editor(h).state()->current().points.size() == 5; }));
    // The new point goes in between 0 and 1, so it takes index 1, pushes the later points up by
    // one and is selected.
    EXPECT_EQ(editor(h).state()->selected, std::optional<int>(1));

    QTest::keyClick(view, Qt::Key_Escape);
    DiscardChangesDialog* ask = modal<DiscardChangesDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->titleLabel()->text(), "Discard your changes?");
    EXPECT_EQ(ask->bodyLabel()->text(), "The route stays as it was last saved.");
    QTest::mouseClick(ask->keepButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    // Lets the answer run its course first; an edit that was wrongly ended a moment later would
    // otherwise go unnoticed by the next check.
    h.settle();
    ASSERT_TRUE(editor(h).state());
    EXPECT_TRUE(page(h).mapCard()->showsEditView());

    // Cancel asks the same; Discard ends the edit and the route is as it was.
    QTest::mouseClick(view->bar()->cancelButton(), Qt::LeftButton);
    ask = modal<DiscardChangesDialog>();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->discardButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !editor(h).state(); }));
    ASSERT_TRUE(waitUntil([&] { return page(h).mapCard()->map() != nullptr; }));
    // Four points on disk show that the fifth was never written; the lines below check that the
    // route shown on the page has dropped it too.
    EXPECT_EQ(onDisk(h, saved).size(), 4u);
    const auto* active = h.container().read(activeRouteProvider).state().valueOrNull();
    // Two levels: the first is null while the route has not loaded, the second is empty when no
    // route is active.
    ASSERT_TRUE(active && *active);
    EXPECT_EQ((*active)->points.size(), 4u);

    // Without changes, Escape ends the edit at once.
    QTest::mouseClick(editButton(h), Qt::LeftButton);
    view = openView(h);
    ASSERT_NE(view, nullptr);
    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !editor(h).state(); }));
    // No question was asked, since the edit held no change to lose.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(RouteEditing, AnotherRouteIsOpenedOnlyAfterTheEditIsLeft) {
    AppHarness h(english());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    const route_core::SavedRoute other = addLine(h, QStringLiteral("Other"));
    const route_core::SavedRoute saved = addLine(h, QStringLiteral("Canal"));
    h.container().read(selectedRouteProvider).setState(saved.id);
    RouteListColumn& column = *page(h).listColumn();
    // Both cards must be listed before the test starts clicking between them.
    ASSERT_TRUE(waitUntil([&] { return column.count() == 2 && editButton(h) && editButton(h)->isEnabled(); }));
    QTest::mouseClick(editButton(h), Qt::LeftButton);
    RouteEditView* view = openView(h);
    ASSERT_NE(view, nullptr);
    view->map()->handleFor(1);
    QTest::mouseClick(view->map()->handleFor(1), Qt::LeftButton, {}, handleCenter(view->map()->handleFor(1)));
    // Backspace deletes the selected point just as Delete does, taking the line from 4 points to
    // 3.
    QTest::keyClick(view, Qt::Key_Backspace);
    ASSERT_EQ(editor(h).state()->current().points.size(), 3u);

    // Kept: the edit and the selection stay.
    testing_support::clickCard(column, other.id);
    DiscardChangesDialog* ask = modal<DiscardChangesDialog>();
    ASSERT_NE(ask, nullptr);
    ask->reject();  // Escape or closing counts as keeping
    ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    h.settle();
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(saved.id));
    ASSERT_TRUE(editor(h).state());

    // Discarded: the other route is selected and nothing was written.
    testing_support::clickCard(column, other.id);
    ask = modal<DiscardChangesDialog>();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->discardButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] { return h.container().read(selectedRouteProvider).state() == std::optional<QString>(other.id); }));
    EXPECT_FALSE(editor(h).state());
    // The edit held 3 points, so 4 on disk mean that discarding wrote nothing.
    EXPECT_EQ(onDisk(h, saved).size(), 4u);

    // An edit without changes ends silently when another route is opened.
    ASSERT_TRUE(waitUntil([&] { return editButton(h) && editButton(h)->isEnabled(); }));
    QTest::mouseClick(editButton(h), Qt::LeftButton);
    // Asks the editor itself which route is open; the map is not used here, so there is no need to
    // wait for its handles.
    ASSERT_TRUE(waitUntil([&] { return editor(h).editedId() == std::optional<QString>(other.id); }));
    testing_support::clickCard(column, saved.id);
    ASSERT_TRUE(waitUntil(
        [&] { return h.container().read(selectedRouteProvider).state() == std::optional<QString>(saved.id); }));
    EXPECT_FALSE(editor(h).state());
    // Neither a changed selection nor a closed edit may bring up the question when there was
    // nothing to discard.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(RouteEditing, AFailedSaveSaysWhyAndKeepsTheEdit) {
    // Declared before the app, so that it is still there for as long as the app may fill it.
    std::shared_ptr<testing_support::FailingBlobStore> store;
    AppHarness h(english(&store));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    const route_core::SavedRoute saved = addLine(h, QStringLiteral("Canal"));
    h.container().read(selectedRouteProvider).setState(saved.id);
    ASSERT_TRUE(waitUntil([&] { return editButton(h) && editButton(h)->isEnabled(); }));
    QTest::mouseClick(editButton(h), Qt::LeftButton);
    RouteEditView* view = openView(h);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->map()->handleFor(1), Qt::LeftButton, {}, handleCenter(view->map()->handleFor(1)));
    QTest::keyClick(view, Qt::Key_Delete);
    // Filled when the repository was built, at the latest when "Canal" was added; checked because
    // the next line goes through it.
    ASSERT_TRUE(store);
    // Switched on after "Canal" was written, so the save of the edit is the first to fail.
    store->failWrites = true;
    QTest::mouseClick(view->bar()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.snacks().currentText().startsWith("Save failed: "); }));
    EXPECT_TRUE(h.snacks().currentText().contains("No space left on device")) << h.snacks().currentText().toStdString();
    ASSERT_TRUE(editor(h).state());
    // The saving mark must be cleared after a failure too, so that the edit can be saved again.
    EXPECT_FALSE(editor(h).state()->saving);
    EXPECT_TRUE(view->bar()->saveButton()->isEnabled());
    ASSERT_EQ(h.errors().size(), 1);
    EXPECT_TRUE(h.errors()[0].startsWith("edit_route: ")) << h.errors()[0].toStdString();
    // The file still has its 4 points while the open edit holds 3, so the failed save left the old
    // line whole.
    EXPECT_EQ(onDisk(h, saved).size(), 4u);
}

TEST(RouteEditing, ARunKeepsRoutesFromBeingEdited) {
    AppHarness h(english());
    // Put in place before the app starts, so that the run below has a device to play to.
    h.tools().setUsbmuxList(
        R"([{"DeviceName": "Ana's iPhone", "UniqueDeviceID": "u1", "ProductVersion": "16.7.2", "ConnectionType": "USB"}])");
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    const route_core::SavedRoute saved = addLine(h, QStringLiteral("Canal"));
    h.container().read(selectedRouteProvider).setState(saved.id);
    PanelControls& controls = *page(h).playerPanel()->controls();
    ASSERT_TRUE(waitUntil([&] { return controls.mainButton()->isEnabled(); }));
    QTest::mouseClick(controls.mainButton(), Qt::LeftButton);
    DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
    ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::playing; }));
    // The button follows the player through its own update, so it is waited for rather than
    // checked straight after the status.
    ASSERT_TRUE(waitUntil([&] { return editButton(h) && !editButton(h)->isEnabled(); }));
    EXPECT_EQ(editButton(h)->toolTip(), "Stop playback to edit a route");
    QTest::mouseClick(controls.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::idle; }));
    // Stopping the run has to release the button again without the route being selected anew.
    ASSERT_TRUE(waitUntil([&] { return editButton(h)->isEnabled(); }));
    EXPECT_EQ(editButton(h)->toolTip(), "Edit route");
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

TEST(RouteEditing, TheBarFollowsTheLanguage) {
    AppHarness h(english());
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    const route_core::SavedRoute saved = addLine(h, QStringLiteral("Canal"));
    h.container().read(selectedRouteProvider).setState(saved.id);
    ASSERT_TRUE(waitUntil([&] { return editButton(h) && editButton(h)->isEnabled(); }));
    QTest::mouseClick(editButton(h), Qt::LeftButton);
    RouteEditView* view = openView(h);
    ASSERT_NE(view, nullptr);
    // With a point selected, the Delete tooltip names its key instead of asking for a selection,
    // and that is the form checked below.
    QTest::mouseClick(view->map()->handleFor(0), Qt::LeftButton, {}, handleCenter(view->map()->handleFor(0)));
    // The language changes while the edit is open, so the texts of the existing bar have to be
    // replaced in place.
    h.choose(ui::AppLanguage::fa);
    EditBar& bar = *view->bar();
    EXPECT_EQ(bar.title()->text(), "در حال ویرایش Canal");
    // The selection changed nothing in the line, so the count is still 4; the length before it is
    // left out of the comparison.
    EXPECT_TRUE(bar.summary()->text().endsWith(" · 4 نقطه")) << bar.summary()->text().toStdString();
    EXPECT_EQ(
        bar.hint()->text(),
        "برای جابه‌جایی نقطه را بکشید · برای افزودن نقطه روی خط کلیک کنید");
    // Compared up to the bracket only, as the key's name after it depends on the platform.
    EXPECT_TRUE(bar.deleteButton()->toolTip().startsWith("حذف نقطه (")) << bar.deleteButton()->toolTip().toStdString();
    EXPECT_EQ(bar.cancelButton()->text(), "انصراف");
    EXPECT_EQ(bar.saveButton()->text(), "ذخیره");
    EXPECT_EQ(editButton(h)->toolTip(), "در حال ویرایش این مسیر");
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

// At the window's first size the map frames the line below the edit bar, whatever the bar's
// height in the language: no point of the line lies under it.
TEST(RouteEditing, TheLineIsFramedBelowTheEditBarInBothLanguages) {
    // Each language gets an app of its own, so the window has its first size and the map is framed
    // from scratch both times.
    for (const char* language : {"en", "fa"}) {
        SCOPED_TRACE(language);
        AppHarness::Options o;
        // Puts the settings together around the code, for example {"language":"fa"}.
        o.languageFile = QByteArray(R"({"language":")") + language + "\"}";
        AppHarness h(o);
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == language; }));
        const std::vector<route_core::GeoPoint> line{at(52.3731, 4.8928), at(52.3690, 4.9010), at(52.3655, 4.8950),
                                                     at(52.3620, 4.8890)};
        const route_core::SavedRoute saved =
            testing_support::runTask(h.container().read(routesProvider).addDrawn(QStringLiteral("Canal walk"), line));
        h.container().read(selectedRouteProvider).setState(saved.id);
        // Starts the edit directly through the editor, as the way there by button and menu has
        // tests of its own.
        testing_support::runTask(h.container().read(routeEditorProvider).start(saved));
        RouteEditView* view = openView(h);
        ASSERT_NE(view, nullptr);
        // The bar and the map must have their final places before anything is measured.
        h.settle();
        const int barBottom = view->bar()->geometry().bottom();
        for (const route_core::GeoPoint& p : line) {
            // The point's pixel belongs to the map view, so it is moved into the edit view's
            // coordinates to be compared with the bar. Larger y is further down.
            const QPoint shown = view->map()->view()->mapTo(view, view->map()->view()->toScreen(p).toPoint());
            EXPECT_GT(shown.y(), barBottom) << p.lat << "," << p.lng << " at " << shown.y() << ", bar to " << barBottom;
        }
    }
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

// The bar's title at the window sizes people use: a name that fits the bar is shown whole, never
// under the buttons; one too long for the whole width is cut only there, at its own end.
TEST(RouteEditing, TheBarsTitleGetsTheRoomItNeedsInBothLanguages) {
    struct Case {
        const char* language;
        int windowWidth;
        QString name;
        // Whether the name is expected to be shown in full at this width.
        bool whole;
    };
    const QString longName = QStringLiteral("Canal walk from the Westerkerk along the Herengracht to the Amstel");
    const Case cases[] = {
        {"en", 1280, QStringLiteral("Canal walk"), true},
        {"fa", 1280, QStringLiteral("Canal walk"), true},
        {"en", 980, QStringLiteral("Canal walk"), true},
        {"fa", 980, QStringLiteral("Canal walk"), true},
        {"en", 840, QStringLiteral("Canal walk"), true},
        {"fa", 840, QStringLiteral("Canal walk"), true},
        {"en", 1280, longName, false},
        {"fa", 1280, longName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2 %3").arg(QLatin1String(c.language)).arg(c.windowWidth).arg(c.name).toStdString());
        AppHarness::Options o;
        o.languageFile = QByteArray(R"({"language":")") + c.language + "\"}";
        AppHarness h(o);
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == c.language; }));
        // A window that already has the wanted width is left alone, so such a case runs at the
        // first size without any resize.
        if (h.window().width() != c.windowWidth) {
            h.window().resize(c.windowWidth, 720);
            // The window system may apply a new size later, so the test waits for it before
            // opening the edit.
            ASSERT_TRUE(waitUntil([&] { return h.window().width() == c.windowWidth; }));
        }
        const route_core::SavedRoute saved = testing_support::runTask(
            h.container()
                .read(routesProvider)
                .addDrawn(c.name, {at(52.3731, 4.8928), at(52.3690, 4.9010), at(52.3655, 4.8950)}));
        h.container().read(selectedRouteProvider).setState(saved.id);
        testing_support::runTask(h.container().read(routeEditorProvider).start(saved));
        RouteEditView* view = openView(h);
        ASSERT_NE(view, nullptr);
        h.settle();
        EditBar& bar = *view->bar();
        ui::ElidedLabel& title = *bar.title();
        // The title and the buttons are all brought into the bar's coordinates, so the comparison
        // holds even if they sit in nested widgets.
        const QRect titleRect(title.mapTo(&bar, QPoint()), title.size());
        // The width the label asks for, which is compared below with what it was given.
        const int wanted = title.sizeHint().width();
        ASSERT_TRUE(bar.rect().contains(titleRect)) << "title outside its bar";
        for (QToolButton* b : {bar.undoButton(), bar.redoButton(), bar.deleteButton()}) {
            EXPECT_FALSE(titleRect.intersects(QRect(b->mapTo(&bar, QPoint()), b->size())))
                << "the title under a button";
        }
        // At the window's first size English keeps its title beside the buttons; Persian needs more room.
        if (c.whole && c.windowWidth == 1280) {
            // Checked at this width only, where the two languages differ: English must answer
            // false and Persian true.
            EXPECT_EQ(bar.titleOnItsOwnLine(), QLatin1String(c.language) == "fa");
        }
        if (c.whole) {
            // The label keeps its full text and the text it shows apart; equal means that nothing
            // was cut.
            EXPECT_EQ(title.shownText(), title.text()) << "bar " << bar.width() << " px";
            EXPECT_GE(title.width(), wanted);
        } else {
            // The whole line inside the bar's insets, and no more cut than that line needs.
            EXPECT_GE(titleRect.width(), bar.width() - 14 - 12);
            EXPECT_NE(title.shownText(), title.text());
            // The cut text may fall short of the label by less than three average characters. With
            // a label of 900 px and characters of 7 px, it has to be wider than 879 px, so cutting
            // far too early fails.
            EXPECT_GT(title.fontMetrics().horizontalAdvance(title.shownText()),
                      titleRect.width() - 3 * title.fontMetrics().averageCharWidth());
            // The first 12 characters, "Canal walk f", must survive. In Persian, too, the cut
            // belongs at the end of the name and not at its beginning.
            EXPECT_TRUE(title.shownText().startsWith(title.text().left(12))) << "cut at its own end";
        }
        // Still clear of the line it edits.
        const int barBottom = bar.geometry().bottom();
        for (const route_core::GeoPoint& p : {at(52.3731, 4.8928), at(52.3690, 4.9010), at(52.3655, 4.8950)}) {
            const QPoint shown = view->map()->view()->mapTo(view, view->map()->view()->toScreen(p).toPoint());
            EXPECT_GT(shown.y(), barBottom);
        }
    }
}

}  // namespace
}  // namespace vepra
