#include "ui/map/map_view.h"

#include "map_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace map_test;
using ui::MapCamera;
using ui::MapView;

TEST(MapCamera, ScreenAndMapConvertBothWays) {
    MapCamera camera;
    camera.viewport = QSizeF(400, 300);
    camera.center = ui::mercator::project(48.85, 2.35);
    camera.zoom = 12.5;
    const GeoPoint centre = camera.toMap(QPointF(200, 150));
    EXPECT_NEAR(centre.lat, 48.85, 1e-9);
    EXPECT_NEAR(centre.lng, 2.35, 1e-9);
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
    const QMarginsF padding(48, 170, 48, 48);
    auto camera = MapCamera::fit(points, QSizeF(800, 600), padding);
    ASSERT_TRUE(camera);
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

    auto close = MapCamera::fit({pt(1, 1), pt(1.00001, 1.00001)}, QSizeF(800, 600), {}, 16);
    EXPECT_DOUBLE_EQ(close->zoom, 16);
    auto single = MapCamera::fit({pt(1, 1)}, QSizeF(800, 600), {});
    EXPECT_DOUBLE_EQ(single->zoom, 18);
    auto world = MapCamera::fit({pt(-60, -170), pt(70, 170)}, QSizeF(200, 200), {});
    EXPECT_DOUBLE_EQ(world->zoom, MapCamera::minZoom);
}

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
    EXPECT_EQ(moved.count(), 0);
    view.resize(500, 400);
    EXPECT_EQ(ready.count(), 1);
    view.moveTo(pt(35.8, 51.5), 30);
    EXPECT_DOUBLE_EQ(view.zoom(), 18);
    EXPECT_GE(moved.count(), 1);
    view.moveTo(pt(35.8, 51.5), 1);
    EXPECT_DOUBLE_EQ(view.zoom(), 3);
}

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
    const GeoPoint expected = view.toMap(at);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    QTest::mouseClick(&view, Qt::RightButton, {}, at);
    EXPECT_EQ(global, view.mapToGlobal(at));
    QTest::mousePress(&view, Qt::LeftButton, {}, at);
    ASSERT_TRUE(testing_support::waitUntil([&] { return calls.size() == 3; }, std::chrono::seconds(3)));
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
    QWheelEvent wheel(at, view.mapToGlobal(at), {}, QPoint(0, 240), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_DOUBLE_EQ(view.zoom(), 11);
    const QPointF still = view.toScreen(under);
    EXPECT_NEAR(still.x(), 300, 1e-6);
    EXPECT_NEAR(still.y(), 60, 1e-6);
    for (int i = 0; i < 20; ++i) QCoreApplication::sendEvent(&view, &wheel);
    EXPECT_DOUBLE_EQ(view.zoom(), 18);
}

TEST(MapView, MarkersSitOnTheirPointAndFollowTheCamera) {
    MapView view;
    view.setInitialCenter(pt(10, 10), 10);
    showAt(view);
    auto* box = new QWidget;
    box->setFixedSize(40, 40);
    view.addMarker(box, pt(10, 10), QPointF(0.5, 1.0));
    EXPECT_EQ(box->geometry().center().x() + 1, 200);  // centred horizontally (40 px box)
    EXPECT_EQ(box->geometry().bottom() + 1, 150);      // standing on the point
    view.moveTo(pt(10.01, 10), 12);
    const QPointF p = view.toScreen(pt(10, 10));
    EXPECT_NEAR(box->geometry().bottom() + 1, p.y(), 1);
}
