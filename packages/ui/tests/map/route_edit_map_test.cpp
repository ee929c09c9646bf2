/*
 * Checks the map on which a route's points are edited: which points get a handle, which neighbours
 * go along with one, and what taps and drags ask for. The map does not change the route itself; it
 * emits select, insert and move requests, and the owner answers by passing new inputs. Test routes
 * are laid out by alongEquator in screen pixels, and openAt brings the camera to the place where
 * those pixels hold, so expected spacings can be read straight off the numbers. Calls gathers the
 * requests for comparison. The last case runs the whole round on a very long route, where the line
 * is thinned and prepared before it is drawn.
 */
#include "ui/map/route_edit_map.h"

#include "route_core/edit/route_edit.h"
#include "ui/l10n/ui_localizations.h"

#include "map_test_support.h"

#include <QAccessible>
#include <QTest>

#include <algorithm>

using namespace map_test;
using ui::RouteEditMap;

namespace {

// Requests in the order they came. It is declared ahead of the map in each test that records,
// because the connections made by record hold a reference to it for as long as the map lives.
struct Calls {
    // A select without an index asks to clear the selection; its group is then empty.
    std::vector<std::pair<std::optional<int>, RouteEditMap::Group>> selects;
    std::vector<GeoPoint> inserts;
    struct Move {
        int index;
        GeoPoint point;
        RouteEditMap::Group group;
    };
    std::vector<Move> moves;
};

RouteEditMap::Inputs inputs(std::vector<GeoPoint> points) {
    RouteEditMap::Inputs in;
    in.route = std::make_shared<const route_core::GeoRoute>(
        route_core::GeoRoute{"Edit", route_core::RouteFormat::gpx, std::move(points), {}});
    // No tiles are drawn, so a test depends on the route and its handles alone.
    in.showTiles = false;
    in.padding = QMarginsF(40, 40, 40, 40);
    return in;
}

// Records the map's requests as the route editor would receive them.
void record(RouteEditMap& map, Calls& calls) {
    QObject::connect(&map, &RouteEditMap::selectRequested,
                     [&calls](std::optional<int> i, RouteEditMap::Group g) { calls.selects.emplace_back(i, g); });
    QObject::connect(&map, &RouteEditMap::insertRequested, [&calls](GeoPoint p) { calls.inserts.push_back(p); });
    QObject::connect(&map, &RouteEditMap::moveRequested, [&calls](int i, GeoPoint p, RouteEditMap::Group g) {
        calls.moves.push_back({i, p, g});
    });
}

// Points laid along the equator at the given screen x positions (px) of a map at zoom 16 centred on
// x = 200 of a 400 px view.
std::vector<GeoPoint> alongEquator(const std::vector<double>& xs) {
    // This camera has to match the size, centre and zoom that openAt sets. If one changes without
    // the other, the x positions no longer mean screen pixels in the tests.
    ui::MapCamera camera;
    camera.viewport = QSizeF(400, 300);
    camera.center = ui::mercator::project(0, 0);
    camera.zoom = 16;
    std::vector<GeoPoint> out;
    for (double x : xs) {
        const GeoPoint p = camera.toMap(QPointF(x, 150));
        out.push_back(pt(p.lat, p.lng));
    }
    return out;
}

// A map whose camera shows `points` where alongEquator put them, its requests recorded in `calls`.
std::unique_ptr<RouteEditMap> openAt(RouteEditMap::Inputs in, Calls* calls = nullptr) {
    // Recording begins before the map is shown, so requests made while it opens would be noticed
    // too. The move comes after showing, because it has to replace the camera the map opened with.
    auto map = std::make_unique<RouteEditMap>(std::move(in));
    if (calls) record(*map, *calls);
    showAt(*map, 400, 300);
    map->view()->moveTo(pt(0, 0), 16);
    return map;
}

}  // namespace

TEST(RouteEditMap, NoHandlesAndNoCaptionBeforeTheMapIsReady) {
    Calls calls;
    RouteEditMap map(inputs(alongEquator({50, 100, 150})));
    record(map, calls);
    // An empty list and no list differ: empty means there are no handles yet, while no value means
    // too many points are in view, which is when the caption shows.
    ASSERT_TRUE(map.handleIndices());
    EXPECT_TRUE(map.handleIndices()->empty());
    EXPECT_FALSE(map.captionShown());
    EXPECT_EQ(map.view()->polylines().size(), 1u);
    EXPECT_EQ(map.view()->markers().size(), 2u);  // start and end
}

TEST(RouteEditMap, HandlesAreThinnedAt28PixelsExceptTheAlwaysShownOnes) {
    Calls calls;
    // 0 and 1 are 27 px apart, 1 and 2 28 px; 5 is within 10 px of the last point.
    auto in = inputs(alongEquator({20, 47, 75, 102, 200, 330, 340}));
    auto map = openAt(in, &calls);
    // Point 1 is 27 px from 0 and drops out, while 2 is 55 px from 0 and stays. Point 3 is 27 px
    // past 2 and drops out. Point 5 would be far enough from 4 but gives way to the last point,
    // which always has a handle.
    EXPECT_EQ(*map->handleIndices(), (std::vector<int>{0, 2, 4, 6}));
    in.selected = 5;
    map->setInputs(in);
    // Points 5 and 6 stand 10 px apart and both keep a handle, since neither the selected nor the
    // last point is thinned.
    EXPECT_EQ(*map->handleIndices(), (std::vector<int>{0, 2, 4, 5, 6}));  // selected beats spacing
    EXPECT_TRUE(map->handleFor(5)->isSelected());
    EXPECT_EQ(map->handleFor(5)->diameter(), 24);
    EXPECT_TRUE(map->handleFor(6)->isLast());
    EXPECT_EQ(map->handleFor(6)->diameter(), 18);

    in.selected = 6;  // the selected last point is drawn as selected
    map->setInputs(in);
    EXPECT_TRUE(map->handleFor(6)->isSelected());
    EXPECT_EQ(map->handleFor(6)->diameter(), 24);
}

// A group walks outwards from the handle's point in route order and stops at a neighbour that has
// its own handle or lies 28 px or more away. Closeness on screen is not enough: a point that
// returns to the handle later in the route is not in the group.
TEST(RouteEditMap, GroupsAreTheRunsOfHandlelessNeighboursUnderAHandle) {
    Calls calls;
    // 1, 2 and 3 lie within 28 px of the handle of 0; 4 lies 40 px away and 5 near 0 again.
    auto map = openAt(inputs(alongEquator({100, 108, 116, 124, 140, 104, 300})), &calls);
    // Point 5 gets no handle as it lies 4 px from 0, although it comes after 4 in the route.
    EXPECT_EQ(*map->handleIndices(), (std::vector<int>{0, 4, 6}));
    // Points 1 to 3 are 8, 16 and 24 px away; the walk ends at 4, so it never reaches 5.
    EXPECT_EQ(map->groupOf(0), (RouteEditMap::Group{0, 1, 2, 3}));
    // Backwards, 3 is 16 px and 2 is 24 px away, while 1 at 32 px ends the walk. Forwards, 5 is 36
    // px away and ends it at once. Points 2 and 3 thus belong to two groups.
    EXPECT_EQ(map->groupOf(4), (RouteEditMap::Group{2, 3, 4}));  // 5 lies near 0, but beyond 4
    EXPECT_EQ(map->groupOf(6), (RouteEditMap::Group{6}));
    EXPECT_EQ(map->groupOf(3), (RouteEditMap::Group{3}));  // no handle: the index alone
}

TEST(RouteEditMap, TooManyPointsInViewShowTheCaptionAndNoHandle) {
    Calls calls;
    // The limit is inclusive: 150 points in view still get handles, 151 do not.
    for (int count : {150, 151}) {
        std::vector<double> xs;
        // At 2 px apart, 151 points reach from x = 50 to 350, so all of them are inside the 400 px
        // view and count.
        for (int i = 0; i < count; ++i) xs.push_back(50 + i * 2.0);
        auto in = inputs(alongEquator(xs));
        auto map = openAt(in, &calls);
        EXPECT_EQ(map->handleIndices().has_value(), count == 150) << count;
        EXPECT_EQ(map->captionShown(), count == 151) << count;
        EXPECT_EQ(map->view()->polylines().size(), 1u);
        // Taps still work without handles.
        QTest::mouseClick(map->view(), Qt::LeftButton, {}, QPoint(200, 250));
        // The click is 100 px below the line, so it asks to clear the selection. The request comes
        // only after the double-click time, hence the wait.
        EXPECT_TRUE(testing_support::waitUntil([&] { return !calls.selects.empty(); }));
        calls.selects.clear();
    }
}

TEST(RouteEditMap, ATapWithin24PixelsOfTheLineInsertsAndFartherAwayClearsTheSelection) {
    Calls calls;
    auto map = openAt(inputs(alongEquator({50, 350})), &calls);
    const QPointF start = map->view()->toScreen(map->view()->camera().toMap(QPointF(50, 150)));
    EXPECT_NEAR(start.y(), 150, 1e-6);
    // Emits the view's signal directly instead of clicking: there is no double-click time to wait
    // for, and the position can be a fraction of a pixel, which a widget click cannot.
    auto tapAt = [&](QPointF local) { emit map->view()->tapped(local, map->view()->toMap(local)); };
    // The line runs at y = 150, so 174 is exactly 24 px off and still inserts, while 174.5 is
    // beyond reach.
    tapAt(QPointF(200, 174));
    tapAt(QPointF(200, 174.5));
    ASSERT_EQ(calls.inserts.size(), 1u);
    // The new point goes where the tap was, not onto the nearest spot of the line.
    EXPECT_NEAR(calls.inserts[0].lat, map->view()->toMap(QPointF(200, 174)).lat, 1e-12);
    ASSERT_EQ(calls.selects.size(), 1u);
    EXPECT_FALSE(calls.selects[0].first);
    EXPECT_TRUE(calls.selects[0].second.empty());
    // With both ends equal the segment has no direction, and the distance is the one to that
    // point: 1 across and 4 down.
    EXPECT_DOUBLE_EQ(RouteEditMap::toSegment(QPointF(0, 5), QPointF(1, 1), QPointF(1, 1)), std::hypot(1, 4));
    // Beyond an end, the distance runs to the end itself: hypot(10, 5), not the 5 px to the line
    // prolonged.
    EXPECT_DOUBLE_EQ(RouteEditMap::toSegment(QPointF(20, 5), QPointF(0, 0), QPointF(10, 0)), std::hypot(10, 5));
}

TEST(RouteEditMap, DraggingMovesOnlyThatPointAndHandsTheDropGroupToTheEditor) {
    Calls calls;
    // 2 and 3 have no handle of their own once 1 is dropped beside them at x = 250.
    auto in = inputs(alongEquator({50, 150, 255, 262, 350}));
    auto map = openAt(in, &calls);
    auto* handle = map->handleFor(1);
    ASSERT_TRUE(handle);
    const QPoint grab = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grab);
    // The press selects already, before it is known whether a drag follows.
    ASSERT_EQ(calls.selects.size(), 1u);
    EXPECT_EQ(calls.selects[0].first, 1);
    const QPoint dropGlobal = map->view()->mapToGlobal(QPoint(250, 150));
    for (int x = 160; x <= 250; x += 30) {
        // Positions go through the view and global coordinates, as the handle may move under the
        // pointer and its own coordinates with it.
        const QPoint g = map->view()->mapToGlobal(QPoint(x, 150));
        QTest::mouseMove(handle, handle->mapFromGlobal(g));
    }
    QTest::mouseMove(handle, handle->mapFromGlobal(dropGlobal));
    // The line follows the pointer; the other points stay.
    const auto& line = map->view()->polylines()[0].points;
    EXPECT_NEAR(map->view()->toScreen(line[1]).x(), 250, 1);
    EXPECT_EQ(line[2], in.route->points[2]);
    EXPECT_EQ(map->handleFor(1), handle);  // the same widget all along the drag
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(dropGlobal));
    ASSERT_EQ(calls.moves.size(), 1u);
    EXPECT_EQ(calls.moves[0].index, 1);
    EXPECT_NEAR(map->view()->toScreen(calls.moves[0].point).x(), 250, 1);
    // The group belongs to the drop position, not to where the drag began: dropped at 250, point 1
    // has 2 and 3 only 5 and 12 px away, while 0 and 4 are far off.
    EXPECT_EQ(calls.moves[0].group, (RouteEditMap::Group{1, 2, 3}));
    // Not moved by the map itself: the editor passes the new route back.
    EXPECT_EQ(map->view()->polylines()[0].points[1], in.route->points[1]);
}

// A click on a handle must not reach the editor as a move to the same place, nor pass through to
// the view as a tap on the line, which would insert a point.
TEST(RouteEditMap, APressAndReleaseWithoutMovingOnlySelects) {
    Calls calls;
    auto map = openAt(inputs(alongEquator({50, 150, 350})), &calls);
    auto* handle = map->handleFor(1);
    QTest::mouseClick(handle, Qt::LeftButton, {}, handle->rect().center());
    EXPECT_EQ(calls.selects.size(), 1u);
    EXPECT_TRUE(calls.moves.empty());
    EXPECT_TRUE(calls.inserts.empty());
}

TEST(RouteEditMap, ARefusedMoveIsReportedAndThePointDrawnBack) {
    // Collects error reports while it is in scope, so that the refusal can be checked as a report
    // rather than as an exception.
    testing_support::ScopedErrorSink errors;
    auto in = inputs(alongEquator({50, 150, 350}));
    auto map = openAt(in);
    // The owner's area word, handed after the handles are made: they take it too.
    map->setReportArea("edit_route");
    QObject::connect(map.get(), &RouteEditMap::moveRequested, [](int, GeoPoint, RouteEditMap::Group) {
        // Stands for an owner that refuses the edit. The exception is thrown within the map's own
        // release handling, which has to turn it into one report.
        throw foundation::StateError("A route needs at least two points");
    });
    auto* handle = map->handleFor(1);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, handle->rect().center() + QPoint(30, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center());
    ASSERT_EQ(errors.reports().size(), 1);
    EXPECT_TRUE(errors.reports()[0].startsWith("edit_route: "));
    // With no new route passed in, the line falls back to the point of the current inputs.
    EXPECT_EQ(map->view()->polylines()[0].points[1], in.route->points[1]);
}

TEST(RouteEditMap, PanningRecomputesTheHandles) {
    Calls calls;
    auto map = openAt(inputs(alongEquator({50, 150, 250, 350})), &calls);
    EXPECT_EQ(map->handleIndices()->size(), 4u);
    // Six levels out, distances shrink by 2^6 = 64, so the 300 px route is under 5 px long.
    map->view()->moveTo(pt(0, 0), 10);  // every point within a few pixels: only the ends
    EXPECT_EQ(*map->handleIndices(), (std::vector<int>{0, 3}));
    // Points 1 and 2 have lost their handles and join 0; the group stops before 3, which keeps its
    // own as the last point.
    EXPECT_EQ(map->groupOf(0), (RouteEditMap::Group{0, 1, 2}));
}

TEST(RouteEditMap, HandlesAreButtonsToAssistiveTechnologyMarkedSelectedInTheActiveLanguage) {
    for (bool persian : {false, true}) {
        // The language is shared by the whole program, so it is set before the map is built and
        // returned to English after the loop, where later tests expect it.
        ui::UiLocalizations::setCurrent(persian ? ui::UiLocalizations::persian() : ui::UiLocalizations::english());
        Calls calls;
        auto in = inputs(alongEquator({50, 150, 350}));
        in.selected = 1;
        auto map = openAt(in, &calls);
        QAccessibleInterface* selected = QAccessible::queryAccessibleInterface(map->handleFor(1));
        QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(map->handleFor(0));
        ASSERT_NE(selected, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(selected->role(), QAccessible::Button);
        EXPECT_TRUE(selected->state().selected);
        EXPECT_FALSE(plain->state().selected);
        // Names count from one, so index 1 is read out as 2.
        EXPECT_EQ(selected->text(QAccessible::Name), persian ? QString("نقطه‌ی 2") : QString("Point 2"));
        EXPECT_EQ(selected->text(QAccessible::Description),
                  persian ? QString("انتخاب‌شده") : QString("selected"));
        EXPECT_EQ(plain->text(QAccessible::Description), QString());
        // Its press action selects the point, as a pointer press does.
        QAccessibleActionInterface* actions = plain->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The action takes effect within the call, so the select request can be checked directly
        // after it.
        actions->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_EQ(calls.selects.size(), 1u);
        EXPECT_EQ(calls.selects[0].first, 0);
    }
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
}

TEST(RouteEditMap, ALongRouteIsDrawnThinnedWithEveryPointNearTheViewAndItsHandlesNameRealPoints) {
    // 300,000 points about 3 m apart along the equator, zig-zagging a little.
    std::vector<GeoPoint> points;
    points.reserve(300'000);
    // The route spans 9 degrees of longitude. The zig-zag is about half a metre, too little to
    // matter when the whole route is framed.
    for (int i = 0; i < 300'000; ++i) points.push_back(pt((i % 2) * 0.000005, i * 0.00003));
    auto in = inputs(points);
    Calls calls;
    // The inputs are copied in, not moved, because the test changes and passes them again after
    // the drag.
    auto map = std::make_unique<RouteEditMap>(in);
    record(*map, calls);
    showAt(*map, 400, 300);
    // A long route is prepared before it can be drawn thinned, and the drawn indices are worth
    // checking only once that is done.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !map->preparing(); }));
    // Framed whole: the thinned line alone, and too many points for handles.
    EXPECT_FALSE(map->handleIndices().has_value());
    EXPECT_LE(map->drawnIndices().size(), RouteEditMap::kMostDrawnPoints);
    // The lower bound keeps the thinning from being needlessly coarse.
    EXPECT_GT(map->drawnIndices().size(), RouteEditMap::kMostDrawnPoints / 2);
    // The two lists run in parallel: the nth drawn point is the route point whose index stands nth
    // in drawnIndices. The last check relies on this.
    EXPECT_EQ(map->view()->polylines()[0].points.size(), map->drawnIndices().size());

    // Close up in the middle: a bounded number of handles, all of real points in view, and the
    // line through them whole.
    map->view()->moveTo(points[150'000], 18);
    ASSERT_TRUE(map->handleIndices().has_value());
    const std::vector<int> handles = *map->handleIndices();
    // At least three, so that the middle one picked for the drag is neither the first nor the last
    // handle.
    ASSERT_GE(handles.size(), 3u);
    EXPECT_LE(handles.size(), static_cast<std::size_t>(in.maxHandles));
    const ui::LatLngBounds bounds = map->view()->visibleBounds();
    for (int i : handles) EXPECT_TRUE(bounds.contains(points[i].lat, points[i].lng)) << i;
    const std::vector<int>& drawn = map->drawnIndices();
    // The thinned line plus the full run of points near the view: detail is added close up without
    // drawing all 300,000.
    EXPECT_LT(drawn.size(), RouteEditMap::kMostDrawnPoints + 10'000);
    // No index between the outer handles may be missing, or the line would cut corners between
    // points the user can grab. The binary search relies on the indices being in ascending order.
    for (int i = handles.front(); i <= handles.back(); ++i)
        EXPECT_TRUE(std::binary_search(drawn.begin(), drawn.end(), i)) << i;

    // Dragging a handle asks to move that very point; the edit changes it alone.
    const int index = handles[handles.size() / 2];
    ui::RouteEditHandle* handle = map->handleFor(index);
    ASSERT_TRUE(handle);
    // The handle's middle is pressed, so the drop aims 40 px below the point's own place on the
    // screen.
    const QPoint from = map->view()->toScreen(points[index]).toPoint();
    const QPoint drop = from + QPoint(0, 40);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, handle->mapFromGlobal(map->view()->mapToGlobal(from + QPoint(0, 20))));
    QTest::mouseMove(handle, handle->mapFromGlobal(map->view()->mapToGlobal(drop)));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(map->view()->mapToGlobal(drop)));
    ASSERT_EQ(calls.moves.size(), 1u);
    EXPECT_EQ(calls.moves[0].index, index);
    EXPECT_NEAR(map->view()->toScreen(calls.moves[0].point).y(), drop.y(), 1);
    // Applies the request as an editor would. The empty group moves the point by itself, so each
    // other point has to stay exactly equal.
    const route_core::RouteEditing::MovedGroup moved =
        route_core::RouteEditing::moveGroup(*in.route, calls.moves[0].index, calls.moves[0].point, {});
    ASSERT_EQ(moved.route.points.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (static_cast<int>(i) == index) continue;
        ASSERT_EQ(moved.route.points[i], points[i]) << i;
    }
    EXPECT_NE(moved.route.points[static_cast<std::size_t>(index)], points[static_cast<std::size_t>(index)]);
    // The route is held as a shared constant, so an edit arrives as a new object and not as a
    // change to the old one. The map then prepares it afresh, which is waited for again.
    in.route = std::make_shared<const route_core::GeoRoute>(moved.route);
    map->setInputs(in);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !map->preparing(); }));
    // The new line is drawn through the moved point.
    const auto& line = map->view()->polylines()[0].points;
    // Finds the first drawn index not below the moved one; it must be that very index, as a point
    // near the view is not thinned away. Its offset in the list is then its place in the drawn
    // line.
    const auto at = std::lower_bound(map->drawnIndices().begin(), map->drawnIndices().end(), index);
    ASSERT_TRUE(at != map->drawnIndices().end() && *at == index);
    EXPECT_NEAR(map->view()->toScreen(line[static_cast<std::size_t>(at - map->drawnIndices().begin())]).y(), drop.y(),
                1);
}
