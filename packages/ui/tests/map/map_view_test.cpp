/*
 * Drives the map camera and the map widget with synthetic mouse, wheel and touch events, then
 * checks where map points end up on screen. The camera cases work on plain values. The widget
 * cases give the view an opening centre or fit before showAt sizes it, because the first size is
 * what makes it ready and turns that request into a camera. A gesture case typically notes the map
 * point under the pointer, sends its events, and asks toScreen where that point lies now. A tap is
 * held back while a second click could still follow, so several cases let the double-click time
 * pass before they count taps.
 */
#include "ui/map/map_view.h"

#include "map_test_support.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

using namespace map_test;
using ui::MapCamera;
using ui::MapView;

TEST(MapCamera, ScreenAndMapConvertBothWays) {
    MapCamera camera;
    camera.viewport = QSizeF(400, 300);
    // The camera keeps its centre in projected Mercator coordinates, so latitude and longitude
    // have to go through project first.
    camera.center = ui::mercator::project(48.85, 2.35);
    camera.zoom = 12.5;
    // (200, 150) is the middle of the 400 by 300 viewport, so it has to give back the centre.
    const GeoPoint centre = camera.toMap(QPointF(200, 150));
    EXPECT_NEAR(centre.lat, 48.85, 1e-9);
    EXPECT_NEAR(centre.lng, 2.35, 1e-9);
    // A point far from the middle makes the round trip as well, since at the middle a wrong scale
    // would not show.
    const QPointF corner = camera.toScreen(camera.toMap(QPointF(13, 287)));
    EXPECT_NEAR(corner.x(), 13, 1e-6);
    EXPECT_NEAR(corner.y(), 287, 1e-6);
    const auto b = camera.visibleBounds();
    EXPECT_TRUE(b.contains(48.85, 2.35));
    EXPECT_LT(b.south, b.north);
    EXPECT_LT(b.west, b.east);
}

TEST(MapCamera, FitKeepsEveryPointInsideThePaddingAndHonoursTheZoomCap) {
    const std::vector<GeoPoint> points{pt(52.50, 13.30), pt(52.55, 13.45), pt(52.45, 13.40)};
    // Margins run left, top, right, bottom: of the 800 by 600 view, 704 by 382 px stay free, and
    // the uneven top shows whether the fit centres in the free area rather than in the whole view.
    const QMarginsF padding(48, 170, 48, 48);
    auto camera = MapCamera::fit(points, QSizeF(800, 600), padding);
    ASSERT_TRUE(camera);
    // The extremes start far outside the view on the wrong side, so the first point replaces all
    // four.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& p : points) {
        const QPointF s = camera->toScreen(p);
        minX = std::min(minX, s.x()), maxX = std::max(maxX, s.x());
        minY = std::min(minY, s.y()), maxY = std::max(maxY, s.y());
    }
    EXPECT_GE(minX, 48 - 1e-6);
    EXPECT_LE(maxX, 800 - 48 + 1e-6);
    EXPECT_GE(minY, 170 - 1e-6);
    EXPECT_LE(maxY, 600 - 48 + 1e-6);
    // Tight along one axis at least.
    EXPECT_TRUE(std::abs(minX - 48) < 1 || std::abs(minY - 170) < 1);

    // Two points about a metre apart would fit at a far deeper zoom; the cap of 16 passed as the
    // last argument wins.
    auto close = MapCamera::fit({pt(1, 1), pt(1.00001, 1.00001)}, QSizeF(800, 600), {}, 16);
    EXPECT_DOUBLE_EQ(close->zoom, 16);
    // A single point has no extent to derive a zoom from, so the result is the default cap, 18.
    auto single = MapCamera::fit({pt(1, 1)}, QSizeF(800, 600), {});
    EXPECT_DOUBLE_EQ(single->zoom, 18);
    // Here the limit works the other way: 340 degrees of longitude in 200 px would need a zoom
    // below the minimum. The floor wins, even though the points then do not all fit.
    auto world = MapCamera::fit({pt(-60, -170), pt(70, 170)}, QSizeF(200, 200), {});
    EXPECT_DOUBLE_EQ(world->zoom, MapCamera::minZoom);
}

// The opening centre is only stored until the view gets a size. Taking it up emits ready but no
// cameraChanged, and a later resize does not emit ready again. Zooms asked for through moveTo are
// clamped to 3 and 18.
TEST(MapView, OpensWithItsCameraWhenFirstSizedAndReportsReadyOnce) {
    MapView view;
    QSignalSpy ready(&view, &MapView::ready);
    QSignalSpy moved(&view, &MapView::cameraChanged);
    view.setInitialCenter(pt(35.7, 51.4), 15);
    EXPECT_FALSE(view.isReady());
    showAt(view);
    ASSERT_TRUE(view.isReady());
    EXPECT_EQ(ready.count(), 1);
    EXPECT_NEAR(view.center().lat, 35.7, 1e-9);
    EXPECT_DOUBLE_EQ(view.zoom(), 15);
    // Opening is no camera move: a listener that needs the first camera has to use ready.
    EXPECT_EQ(moved.count(), 0);
    view.resize(500, 400);
    EXPECT_EQ(ready.count(), 1);
    // 30 is past the deepest zoom and comes out as 18; the 1 further down comes out as 3.
    view.moveTo(pt(35.8, 51.5), 30);
    EXPECT_DOUBLE_EQ(view.zoom(), 18);
    EXPECT_GE(moved.count(), 1);
    view.moveTo(pt(35.8, 51.5), 1);
    EXPECT_DOUBLE_EQ(view.zoom(), 3);
}

// A map that still shows what it framed frames it again when its size changes; once the user
// moved it, a new size keeps the user's centre and zoom.
TEST(MapView, AResizeFramesTheRouteAgainUntilTheUserMovesTheMap) {
    MapView view;
    const std::vector<GeoPoint> route = {pt(52.30, 4.80), pt(52.40, 4.95)};
    const QMarginsF padding(20, 20, 20, 20);
    view.setInitialFit(route, padding);
    showAt(view);
    // One pixel looser than the 20 px padding, so rounding in the fit does not fail the check. It
    // reads the view's current size on each call and so serves after every resize.
    auto allInside = [&] {
        for (const GeoPoint& p : route) {
            const QPointF at = view.toScreen(p);
            if (at.x() < 19 || at.y() < 19 || at.x() > view.width() - 19 || at.y() > view.height() - 19) return false;
        }
        return true;
    };
    ASSERT_TRUE(allInside());
    const double before = view.zoom();
    view.resize(view.width() / 2, view.height() / 2);
    EXPECT_TRUE(allInside()) << "framed again when narrower";
    EXPECT_LT(view.zoom(), before);
    // The exact old zoom can only come back if the fit is worked out anew from the route; scaling
    // the current camera at each resize could drift.
    view.resize(view.width() * 2, view.height() * 2);
    EXPECT_DOUBLE_EQ(view.zoom(), before) << "and back";
    // Once dragged, a resize keeps what the user set.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    // Small steps, as a real drag sends them, adding up to 100 px to the right.
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(&view, QPoint(100 + i * 10, 100));
    // The 500 is a delay in milliseconds before the release, so the pointer has come to rest and
    // no fling moves the map after the centre is read below.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(200, 100), 500);
    const double zoom = view.zoom();
    const GeoPoint centre = view.center();
    // Only the width changes here, yet a view still tied to its fit would zoom out for it.
    view.resize(view.width() / 2, view.height());
    EXPECT_DOUBLE_EQ(view.zoom(), zoom);
    EXPECT_NEAR(view.center().lat, centre.lat, 1e-9);
    // A fit asked for later frames again at the next size.
    view.fitTo(route, padding);
    view.resize(view.width() * 2, view.height());
    EXPECT_TRUE(allInside());
}

// All three signals must carry the map point of the press position. The order of the calls matters
// too: the left click's tap is still waiting for a possible second click when the right click
// arrives, and it has to be reported ahead of the secondary one.
TEST(MapView, TapLongPressAndSecondaryClickCarryTheMapPointUnderThePointer) {
    MapView view;
    view.setInitialCenter(pt(35.7, 51.4), 14);
    showAt(view);
    std::vector<std::pair<QString, GeoPoint>> calls;
    QPoint global;
    QObject::connect(&view, &MapView::tapped, [&](QPointF, GeoPoint p) { calls.emplace_back("tap", p); });
    QObject::connect(&view, &MapView::longPressed,
                     [&](QPointF, GeoPoint p, QPoint g) { calls.emplace_back("long", p), global = g; });
    QObject::connect(&view, &MapView::secondaryTapped,
                     [&](QPointF, GeoPoint p, QPoint g) { calls.emplace_back("secondary", p), global = g; });

    const QPoint at(120, 80);
    // Taken before any event, so a gesture that shifted the camera would show as a difference in
    // the reported points.
    const GeoPoint expected = view.toMap(at);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    QTest::mouseClick(&view, Qt::RightButton, {}, at);
    // Checked without waiting: the secondary click is reported while its events are handled, not
    // after a delay like a tap.
    EXPECT_EQ(global, view.mapToGlobal(at));
    // Pressed and not released, so that the long-press timer runs out during the wait.
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    ASSERT_TRUE(testing_support::waitUntil([&] { return calls.size() == 3; }));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at);  // a long press is no tap as well
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].first, "tap");
    EXPECT_EQ(calls[1].first, "secondary");
    EXPECT_EQ(calls[2].first, "long");
    for (const auto& [kind, p] : calls) {
        EXPECT_NEAR(p.lat, expected.lat, 1e-9) << kind.toStdString();
        EXPECT_NEAR(p.lng, expected.lng, 1e-9) << kind.toStdString();
    }
}

TEST(MapView, DragMovesTheMapUnderThePointerAndIsNoTap) {
    MapView view;
    view.setInitialCenter(pt(35.7, 51.4), 14);
    showAt(view);
    QSignalSpy taps(&view, &MapView::tapped);
    // The map point under the press. If the drag follows the pointer exactly, this same point lies
    // under the release position, 100 px right and 50 px down.
    const GeoPoint grabbed = view.toMap(QPoint(100, 100));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(&view, QPoint(100 + i * 10, 100 + i * 5));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(200, 150), 500);  // slow: no fling
    EXPECT_EQ(taps.count(), 0);
    const QPointF now = view.toScreen(grabbed);
    EXPECT_NEAR(now.x(), 200, 0.5);
    EXPECT_NEAR(now.y(), 150, 0.5);
}

TEST(MapView, WheelZoomKeepsThePointUnderThePointerAndStopsAtTheLimits) {
    MapView view;
    view.setInitialCenter(pt(10, 10), 10);
    showAt(view);
    const QPoint at(300, 60);
    const GeoPoint under = view.toMap(at);
    // Qt counts 120 units of wheel angle to a notch, so 240 is two notches, and the check below
    // makes that one zoom level: 10 to 11.
    QWheelEvent wheel(at, view.mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_DOUBLE_EQ(view.zoom(), 11);
    // Zooming around the view's middle would push this off-centre point away; it has to stay at
    // (300, 60).
    const QPointF still = view.toScreen(under);
    EXPECT_NEAR(still.x(), 300, 1e-6);
    EXPECT_NEAR(still.y(), 60, 1e-6);
    // Twenty more levels would lead from 11 to 31; the zoom stops at 18.
    for (int i = 0; i < 20; ++i) QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_DOUBLE_EQ(view.zoom(), 18);
}

TEST(MapView, MarkersSitOnTheirPointAndFollowTheCamera) {
    MapView view;
    view.setInitialCenter(pt(10, 10), 10);
    showAt(view);
    auto* box = new QWidget;
    box->setFixedSize(40, 40);
    // The anchor is a fraction of the box's size: half its width and its full height, so the
    // middle of the bottom edge sits on the point.
    view.addMarker(box, pt(10, 10), QPointF(0.5, 1.0));
    // QRect's right and bottom are inclusive, hence the + 1. A 40 px box from 180 to 219 has its
    // integer centre at 199, and one ending on the point at y = 150 has its bottom at 149.
    EXPECT_EQ(box->geometry().center().x() + 1, 200);  // centred horizontally (40 px box)
    EXPECT_EQ(box->geometry().bottom() + 1, 150);      // standing on the point
    // The centre moves slightly north and the zoom changes, so the marker's point drops below the
    // middle and the box has to follow it.
    view.moveTo(pt(10.01, 10), 12);
    const QPointF p = view.toScreen(pt(10, 10));
    // Widgets sit on whole pixels while toScreen gives fractions, hence a tolerance of one pixel.
    EXPECT_NEAR(box->geometry().bottom() + 1, p.y(), 1);
}

namespace {

// Lets the time pass in which a second click would still make a double click.
void passDoubleClickTime() {
    QElapsedTimer waited;
    waited.start();
    // Twice the interval plus a margin, so the view's own timer has run out even on a slow
    // machine: 2100 ms while RoomyDoubleClick holds the interval at 1000.
    const int enough = 2 * QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
    testing_support::waitUntil([&] { return waited.elapsed() > enough; });
}

// A double-click time that a loaded machine does not overrun between two clicks of a test.
struct RoomyDoubleClick {
    // The old interval is read in the initialiser, before the body overwrites it. Style hints
    // belong to the whole application, so the destructor has to put it back for the tests that
    // follow.
    RoomyDoubleClick() : was(QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(1000);
    }
    ~RoomyDoubleClick() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(was); }
    int was;
};

QPointingDevice* touchScreen() {
    // Created on first use and shared by all touch events here, so a press and its later moves
    // come from the same device.
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

}  // namespace

// A double click goes to the next whole level, 12.4 to 13, rather than adding one. It cancels the
// tap that the first click had pending.
TEST(MapView, ADoubleClickZoomsInAroundThePointerAndNeitherClickIsATap) {
    RoomyDoubleClick roomy;
    MapView view;
    view.setInitialCenter(pt(35.7, 51.4), 12.4);
    showAt(view);
    QSignalSpy taps(&view, &MapView::tapped);
    const QPoint at(120, 80);
    const GeoPoint under = view.toMap(at);
    // The events of a real double click: the second press comes with the double click.
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, at);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(view.zoom(), 13);
    EXPECT_NEAR(view.toScreen(under).x(), at.x(), 1e-6);
    EXPECT_NEAR(view.toScreen(under).y(), at.y(), 1e-6);
    // The first click's tap would come late, so the count means something only after this wait.
    passDoubleClickTime();
    EXPECT_EQ(taps.count(), 0);
}

// Two clicks far apart are two taps, not a double click. The second click settles that the first
// stands alone, so the first is reported at once, while the second waits out its own time.
TEST(MapView, AClickIsATapOnceNoSecondClickCameAndAClickElsewhereReportsTheFirstAtOnce) {
    MapView view;
    view.setInitialCenter(pt(35.7, 51.4), 14);
    showAt(view);
    std::vector<QPointF> taps;
    QObject::connect(&view, &MapView::tapped, [&](QPointF local, GeoPoint) { taps.push_back(local); });
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 200));
    // No wait before this check: exactly the first tap must be there already, and the second must
    // not.
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], QPointF(50, 50));
    ASSERT_TRUE(testing_support::waitUntil([&] { return taps.size() == 2; }));
    EXPECT_EQ(taps[1], QPointF(300, 200));
    EXPECT_DOUBLE_EQ(view.zoom(), 14);
}

// Holding past the long-press time turns a press into a long press only if the signal has a
// listener. Without one, the same press ends as an ordinary tap, so a slow click is not lost.
TEST(MapView, AHeldClickIsATapUnlessSomethingListensForLongPresses) {
    for (bool listening : {false, true}) {
        MapView view;
        view.setInitialCenter(pt(35.7, 51.4), 14);
        showAt(view);
        QSignalSpy taps(&view, &MapView::tapped);
        int longPresses = 0;
        // The connection is the sole difference between the two rounds.
        if (listening) QObject::connect(&view, &MapView::longPressed, [&] { ++longPresses; });
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
        QElapsedTimer held;
        held.start();
        ASSERT_TRUE(testing_support::waitUntil([&] { return held.elapsed() > MapView::longPressMs + 300; }));
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 100));
        passDoubleClickTime();
        EXPECT_EQ(taps.count(), listening ? 0 : 1) << listening;
        EXPECT_EQ(longPresses, listening ? 1 : 0) << listening;
    }
}

TEST(MapView, APinchZoomsByTheFingersSpreadAndMovesWithTheirMiddle) {
    MapView view;
    view.setInitialCenter(pt(35.7, 51.4), 12);
    showAt(view);
    QSignalSpy taps(&view, &MapView::tapped);
    const GeoPoint grabbed = view.toMap(QPointF(200, 150));
    // A touch sequence sends its points as one event when the temporary is destroyed at the end of
    // the statement, so both fingers arrive together.
    QTest::touchEvent(&view, touchScreen()).press(0, QPoint(150, 150)).press(1, QPoint(250, 150));
    // The spread grows from 100 to 200 px and the middle moves from (200, 150) to (240, 180).
    // Doubling the spread is one level, 12 to 13, and the point first grabbed in the middle must
    // now lie at the new middle.
    QTest::touchEvent(&view, touchScreen()).move(0, QPoint(140, 180)).move(1, QPoint(340, 180));
    QTest::touchEvent(&view, touchScreen()).release(0, QPoint(140, 180)).release(1, QPoint(340, 180));
    EXPECT_NEAR(view.zoom(), 13, 1e-9);  // twice the spread, one level
    EXPECT_NEAR(view.toScreen(grabbed).x(), 240, 1e-6);
    EXPECT_NEAR(view.toScreen(grabbed).y(), 180, 1e-6);
    passDoubleClickTime();
    EXPECT_EQ(taps.count(), 0);
}

TEST(MapView, OnATouchScreenAFingerPansTapsAndADoubleTapZoomsHeldOrDragged) {
    RoomyDoubleClick roomy;
    struct Case {
        const char* name;
        int secondTapDrag;  // px down while the second tap is held; -1: no second tap
        double zoom;
        int taps;
    };
    // A held second tap zooms by its vertical travel, one level per 150 px: 300 down gives 12 + 2
    // = 14, and 150 up gives 12 - 1 = 11. The level a plain double tap adds is not added on top of
    // a drag.
    for (const Case& c : {Case{"tap", -1, 12, 1}, Case{"double tap", 0, 13, 0}, Case{"drag down", 300, 14, 0},
                          Case{"drag up", -150, 11, 0}}) {
        MapView view;
        view.setInitialCenter(pt(35.7, 51.4), 12);
        showAt(view);
        QSignalSpy taps(&view, &MapView::tapped);
        const QPoint at(200, 120);
        const GeoPoint under = view.toMap(at);
        QTest::touchEvent(&view, touchScreen()).press(0, at);
        QTest::touchEvent(&view, touchScreen()).release(0, at);
        if (c.secondTapDrag != -1) {
            QTest::touchEvent(&view, touchScreen()).press(0, at);
            const QPoint to = at + QPoint(0, c.secondTapDrag);
            if (c.secondTapDrag != 0) {
                // A stop halfway makes the drag arrive in two moves, so the zoom must depend on
                // the total travel and not on the number of events.
                QTest::touchEvent(&view, touchScreen()).move(0, at + QPoint(0, c.secondTapDrag / 2));
                QTest::touchEvent(&view, touchScreen()).move(0, to);
            }
            QTest::touchEvent(&view, touchScreen()).release(0, to);
        }
        passDoubleClickTime();
        EXPECT_NEAR(view.zoom(), c.zoom, 1e-9) << c.name;
        EXPECT_EQ(taps.count(), c.taps) << c.name;
        // In each case the zoom is anchored where the finger went down, not where the drag ended.
        EXPECT_NEAR(view.toScreen(under).x(), at.x(), 1e-6) << c.name;
        EXPECT_NEAR(view.toScreen(under).y(), at.y(), 1e-6) << c.name;
    }
    // One finger drags the map under it.
    MapView view;
    view.setInitialCenter(pt(35.7, 51.4), 12);
    showAt(view);
    QSignalSpy taps(&view, &MapView::tapped);
    const GeoPoint grabbed = view.toMap(QPointF(100, 100));
    QTest::touchEvent(&view, touchScreen()).press(0, QPoint(100, 100));
    for (int i = 1; i <= 5; ++i) QTest::touchEvent(&view, touchScreen()).move(0, QPoint(100 + 20 * i, 100 + 10 * i));
    QElapsedTimer still;
    still.start();
    testing_support::waitUntil([&] { return still.elapsed() > 150; });  // a slow finger: no fling
    QTest::touchEvent(&view, touchScreen()).release(0, QPoint(200, 150));
    EXPECT_NEAR(view.toScreen(grabbed).x(), 200, 0.5);
    EXPECT_NEAR(view.toScreen(grabbed).y(), 150, 0.5);
    passDoubleClickTime();
    EXPECT_EQ(taps.count(), 0);
}
