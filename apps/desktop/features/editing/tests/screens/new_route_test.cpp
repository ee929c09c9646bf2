// Drawing a new route in its dialog: clicks on the map become the points, Save adds the route to
// the library and selects it, and closing with points asks first.
#include "editing_test_support.h"
#include "features/common/application/common_providers.h"
#include "features/editing/presentation/discard_changes_dialog.h"
#include "features/editing/presentation/new_route_dialog.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "foundation/storage/directory_blob_store.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/app/route_list.h"
#include "testing/failing_blob_store.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/map/draw_map.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/card_list_view.h"
#include "ui/widgets/route_card.h"
#include "ui/widgets/route_card_delegate.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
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

// Opens the dialog from the header and waits until its map frames the library's route.
NewRouteDialog* openDialog(AppHarness& h) {
    QTest::mouseClick(page(h).newRouteButton(), Qt::LeftButton);
    NewRouteDialog* dialog = modal<NewRouteDialog>();
    // Positions can be turned into pixels only once the map view is ready, so a map that does not
    // get there gives null, just as a missing dialog does.
    if (!dialog || !waitUntil([&] { return dialog->map()->view()->isReady(); })) return nullptr;
    return dialog;
}

// Clicks the pixel where the position is drawn right now. Rounding to a whole pixel shifts the
// point slightly, so tests compare the resulting coordinates with a tolerance instead of exactly.
void clickAt(NewRouteDialog& dialog, double lat, double lng) {
    const QPointF p = dialog.map()->view()->toScreen(at(lat, lng));
    QTest::mouseClick(dialog.map()->view(), Qt::LeftButton, {}, p.toPoint());
    // A tap counts once the time for a second click has passed.
    waitUntil([&] { return !dialog.map()->view()->tapPending(); });
}

// A running app whose library holds one saved and selected route, "Canal". The routes a test draws
// come on top of it, so one successful save makes the list count 2.
struct Fixture {
    std::shared_ptr<testing_support::FailingBlobStore> store;
    // Built with the address of `store`, which is therefore declared first: members are destroyed
    // in reverse order, so the pointer outlives the app that fills it.
    AppHarness h{english(&store)};
    route_core::SavedRoute existing;

    // Returns false at the first wait that fails instead of asserting here, so the test itself
    // stops through ASSERT_TRUE.
    bool start() {
        if (!h.start() || !waitUntil([&] { return h.app().languageCode() == "en"; })) return false;
        // The task is run to its end, so the route has its id before that id is selected below.
        existing = testing_support::runTask(
            h.container().read(routesProvider).addDrawn(QStringLiteral("Canal"), {at(52.0, 4.00), at(52.0, 4.03)}));
        h.container().read(selectedRouteProvider).setState(existing.id);
        // Waiting for the list to show "Canal" makes later counts reliable: 2 then means that the
        // drawn route has arrived.
        return waitUntil([&] { return page(h).newRouteButton()->isEnabled() && page(h).listColumn()->count() == 1; });
    }
};

TEST(NewRoute, PointsClickedOnTheMapAreSavedAsTheSelectedRoute) {
    Fixture f;
    ASSERT_TRUE(f.start());
    AppHarness& h = f.h;
    NewRouteDialog* dialog = openDialog(h);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->geometry(), h.window().geometry());
    // The dialog covers the window and its card keeps 32 px free on each side, so a click at (10,
    // 10) lands on the dialog but beside the card.
    EXPECT_EQ(dialog->cardRect(), dialog->rect().adjusted(32, 32, -32, -32));
    EXPECT_EQ(dialog->nameField()->text(), "New route");
    EXPECT_EQ(dialog->status()->text(),
              "Click the map to add points. They join in straight lines, in the order you click.");
    // The buttons by the number of points, and the status that goes with it.
    struct Case {
        const char* step;
        std::function<void()> act;
        size_t points;
        // Expected of both Undo and Clear, which are enabled from the first point on.
        bool undo;
        // A line needs two points: Save is expected off at 0 and 1, on at 2 and 3.
        bool save;
        // Only the start is compared where the length follows, since that length depends on which
        // pixels the clicks hit.
        const char* statusStart;
    };
    // The steps share one dialog, and each starts from what the one before left, so their order
    // matters: the count goes 1, 0, 3, 0, 2. In the last step the points lie 0.01° of longitude
    // apart, about 0.7 km at 52° north, hence "0." after the dot.
    const Case cases[] = {
        {"one click", [&] { clickAt(*dialog, 52.0, 4.01); }, 1, true, false, "1 point · 0.0 km"},
        {"undo", [&] { QTest::mouseClick(dialog->undoButton(), Qt::LeftButton); }, 0, false, false, "Click the map"},
        {"three clicks",
         [&] {
             clickAt(*dialog, 52.0, 4.01);
             clickAt(*dialog, 52.0, 4.02);
             clickAt(*dialog, 52.005, 4.02);
         },
         3, true, true, "3 points · "},
        {"clear", [&] { QTest::mouseClick(dialog->clearButton(), Qt::LeftButton); }, 0, false, false, "Click the map"},
        {"two clicks",
         [&] {
             clickAt(*dialog, 52.0, 4.01);
             clickAt(*dialog, 52.0, 4.02);
         },
         2, true, true, "2 points · 0."},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(dialog->points().size(), c.points) << c.step;
        EXPECT_EQ(dialog->undoButton()->isEnabled(), c.undo) << c.step;
        EXPECT_EQ(dialog->clearButton()->isEnabled(), c.undo) << c.step;
        EXPECT_EQ(dialog->saveButton()->isEnabled(), c.save) << c.step;
        EXPECT_TRUE(dialog->status()->text().startsWith(QString::fromUtf8(c.statusStart)))
            << c.step << ": " << dialog->status()->text().toStdString();
    }
    // Stops the test here if the count is wrong, because the next lines index both points.
    ASSERT_EQ(dialog->points().size(), 2u);
    EXPECT_NEAR(dialog->points()[0].lat, 52.0, 1e-3);
    EXPECT_NEAR(dialog->points()[1].lng, 4.02, 1e-3);

    // Typed keys go into the text already there, so the default name has to be emptied first.
    dialog->nameField()->clear();
    // The spaces around the name are deliberate: it is expected back as "Sketch", without them.
    QTest::keyClicks(dialog->nameField(), "  Sketch  ");
    // Turns null if the dialog is deleted on closing, so the wait below can accept either a hidden
    // or a deleted dialog without touching freed memory.
    QPointer<NewRouteDialog> alive(dialog);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    RouteListColumn& column = *page(h).listColumn();
    ASSERT_TRUE(waitUntil([&] { return column.count() == 2; }));
    // The new route is expected at the top of the list, which puts "Canal" in row 1.
    const route_core::SavedRoute drawn = column.model()->route(0);
    EXPECT_EQ(drawn.name, "Sketch");
    EXPECT_EQ(drawn.pointCount, 2);
    EXPECT_EQ(h.container().read(selectedRouteProvider).state(), std::optional<QString>(drawn.id));
    // One card shows as selected, the new one: in the model and on the screen, where a selected
    // card's border is the primary colour.
    h.settle();
    // Both cards go through the same checks with opposite expectations, so a selection left behind
    // on "Canal" fails as surely as one missing on "Sketch".
    for (const route_core::SavedRoute& route : {drawn, f.existing}) {
        const int row = column.model()->rowOf(route.id);
        ASSERT_GE(row, 0);
        const bool selected = route.id == drawn.id;
        EXPECT_EQ(column.model()
                      ->index(row)
                      .data(ui::RouteCardDelegate::OptionsRole)
                      .value<ui::RouteCard::Options>()
                      .selected,
                  selected)
            << route.name.toStdString();
        const QRect card = column.cardRect(route.id);
        const QImage shot = column.view()->viewport()->grab().toImage();
        // Reads one pixel just inside the card's left edge at half its height, where the border
        // runs straight, away from the corners.
        const QColor edge = shot.pixelColor(card.left() + 1, card.center().y());
        EXPECT_EQ(edge.rgb() == QColor(ui::AppColors::color(ui::AppColors::primary)).rgb(), selected)
            << route.name.toStdString() << " border " << edge.name().toStdString();
    }
    EXPECT_TRUE(h.events().contains("routeDrawn")) << h.events().join(',').toStdString();
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

TEST(NewRoute, AFailedSaveKeepsThePointsAndSaysWhy) {
    Fixture f;
    ASSERT_TRUE(f.start());
    AppHarness& h = f.h;
    NewRouteDialog* dialog = openDialog(h);
    ASSERT_NE(dialog, nullptr);
    clickAt(*dialog, 52.0, 4.01);
    clickAt(*dialog, 52.0, 4.02);
    // Set only now, after "Canal" was written during start(), so the first write to fail is the
    // drawn route's.
    f.store->failWrites = true;
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->status()->text().startsWith("Could not save: "); }));
    EXPECT_TRUE(dialog->status()->text().contains("No space left on device")) << dialog->status()->text().toStdString();
    EXPECT_TRUE(dialog->isVisible());
    // The points must outlive the failure, as the retries further down save from this same dialog.
    EXPECT_EQ(dialog->points().size(), 2u);
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    // The event marks the attempt and not its success: it is there although the write failed. It
    // does not stem from adding "Canal", since the closing test finds no such event with the same
    // set-up.
    EXPECT_TRUE(h.events().contains("routeDrawn"));
    EXPECT_EQ(h.errors().size(), 1);

    // In Persian the system's reason is said in Persian too.
    h.choose(ui::AppLanguage::fa);
    // Writes still fail, so this second attempt ends in the same error, now worded in the new
    // language.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialog->status()->text().startsWith("ذخیره نشد: "); }));
    EXPECT_EQ(dialog->status()->text(), "ذخیره نشد: روی دیسک جایی نمانده است");
    h.choose(ui::AppLanguage::en);

    // A second try goes through.
    f.store->failWrites = false;
    QPointer<NewRouteDialog> alive(dialog);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return page(h).listColumn()->count() == 2; }));
    // The name field was not touched in this test, so the route carries the default name through
    // both failed attempts.
    EXPECT_EQ(page(h).listColumn()->model()->route(0).name, "New route");
}

TEST(NewRoute, ClosingWithPointsAsksFirst) {
    Fixture f;
    ASSERT_TRUE(f.start());
    AppHarness& h = f.h;
    // Without points it closes at once.
    NewRouteDialog* dialog = openDialog(h);
    ASSERT_NE(dialog, nullptr);
    QPointer<NewRouteDialog> alive(dialog);
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));

    dialog = openDialog(h);
    ASSERT_NE(dialog, nullptr);
    // Points the guard at the second dialog; it would otherwise still stand for the first, closed
    // one, and the last wait would pass at once.
    alive = dialog;
    // One point is too few to save but already enough for closing to ask.
    clickAt(*dialog, 52.0, 4.01);
    ASSERT_EQ(dialog->points().size(), 1u);
    QTest::keyClick(dialog, Qt::Key_Escape);
    DiscardChangesDialog* ask = modal<DiscardChangesDialog>();
    ASSERT_NE(ask, nullptr);
    // Nothing of a route never saved stays: the question does not speak of a last save.
    h.settle();
    EXPECT_EQ(ask->titleLabel()->text(), "Discard your changes?");
    EXPECT_TRUE(ask->bodyLabel()->isVisible());
    EXPECT_EQ(ask->bodyLabel()->text(), "This route has never been saved: its points are lost.");
    // The label must be at least as tall as its wrapped text needs at its width, or the last line
    // would be cut off.
    EXPECT_GE(ask->bodyLabel()->height(), ask->bodyLabel()->heightForWidth(ask->bodyLabel()->width()));
    QPointer<DiscardChangesDialog> answered(ask);
    QTest::mouseClick(ask->keepButton(), Qt::LeftButton);
    // Gone once the answer has reached the dialog that asked.
    ASSERT_TRUE(waitUntil([&] { return !answered; }));
    EXPECT_EQ(dialog->points().size(), 1u);

    // A click beside the card asks the same.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(10, 10));
    ask = modal<DiscardChangesDialog>();
    ASSERT_NE(ask, nullptr);
    // The guard is null from the first answer, so without this the next wait would pass before the
    // second question is gone.
    answered = ask;
    ask->reject();
    ASSERT_TRUE(waitUntil([&] { return !answered; }));
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    ask = modal<DiscardChangesDialog>();
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask->discardButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    h.settle();
    // Only "Canal" is left: the discarded points did not reach the library, and no drawing event
    // was recorded.
    EXPECT_EQ(page(h).listColumn()->count(), 1);
    EXPECT_FALSE(h.events().contains("routeDrawn"));
}

}  // namespace
}  // namespace vepra
