/*
 * Checks three small map widgets: one for drawing a line, one for picking a place and the route
 * thumbnail. The two maps are built from an Inputs value with tiles off, then their view's
 * markers, lines and camera are read; later states go in through setInputs. Clicks are sent to the
 * inner view, and the test runs the event loop until the signal arrives. The thumbnail is painted
 * into an image and judged by single pixels, and its repaints are counted to see when new data
 * causes one.
 */
#include "ui/map/draw_map.h"
#include "ui/map/place_map.h"
#include "ui/map/position_marker.h"
#include "ui/map/route_markers.h"
#include "ui/map/route_thumbnail.h"

#include "map_test_support.h"

#include <QPainter>
#include <QTest>

using namespace map_test;

namespace {

template <class T>
int count(const ui::MapView& v) {
    int n = 0;
    for (QWidget* w : v.markers()) n += qobject_cast<T*>(w) ? 1 : 0;
    return n;
}

// Vertex dots are told apart by their box of 12. The null test comes first, so a marker that is no
// MapDot counts as 0 and is not dereferenced.
int vertices(const ui::MapView& v) {
    int n = 0;
    for (QWidget* w : v.markers()) {
        auto* dot = qobject_cast<ui::MapDot*>(w);
        n += dot && dot->look().box == 12 ? 1 : 0;
    }
    return n;
}

}  // namespace

// One point gives a start, the second adds the line and the end, and each further one adds a
// vertex dot between them: five points give 5 - 2 = 3.
TEST(DrawMap, MarkersAndLineGrowWithThePoints) {
    struct Case {
        size_t points;
        bool line;
        int start, end, vertex;
    } cases[] = {{0, false, 0, 0, 0}, {1, false, 1, 0, 0}, {2, true, 1, 1, 0}, {3, true, 1, 1, 1}, {5, true, 1, 1, 3}};
    const std::vector<GeoPoint> all{pt(1, 1), pt(1.01, 1.01), pt(1.02, 1.0), pt(1.03, 1.02), pt(1.04, 1.0)};
    for (const auto& c : cases) {
        ui::DrawMap::Inputs in;
        in.points.assign(all.begin(), all.begin() + long(c.points));
        in.showTiles = false;
        // Set in each case, so the marker for the real location must be there even when nothing
        // has been drawn.
        in.realLocation = pt(0.99, 0.99);
        ui::DrawMap map(in);
        EXPECT_EQ(map.view()->polylines().size(), c.line ? 1u : 0u) << c.points;
        EXPECT_EQ(count<ui::StartMarker>(*map.view()), c.start) << c.points;
        EXPECT_EQ(count<ui::EndMarker>(*map.view()), c.end) << c.points;
        EXPECT_EQ(vertices(*map.view()), c.vertex) << c.points;
        EXPECT_EQ(count<ui::YouMarker>(*map.view()), 1);
        // The front of the list is the bottom of the stack, so the real location never hides a
        // drawn point.
        EXPECT_TRUE(qobject_cast<ui::YouMarker*>(map.view()->markers().front()));
        if (c.points) {
            EXPECT_TRUE(qobject_cast<ui::StartMarker*>(map.view()->markers().back()));  // start on top
        }
    }
}

TEST(DrawMap, OpensFittedToTwoOrMorePointsAtMostZoom16ElseAtItsCentre) {
    ui::DrawMap::Inputs one;
    one.center = pt(35.7, 51.4);
    one.zoom = 11;
    // A single point has no extent to fit, so the map must ignore it and open at the given centre
    // and zoom.
    one.fitPoints = {pt(40, 40)};
    one.showTiles = false;
    ui::DrawMap a(one);
    showAt(a);
    EXPECT_NEAR(a.view()->center().lat, 35.7, 1e-9);
    EXPECT_DOUBLE_EQ(a.view()->zoom(), 11);

    // The copy keeps the centre and zoom of the first case, so this also shows that two points to
    // fit take precedence over them.
    ui::DrawMap::Inputs two = one;
    // The points are 0.00001 degrees apart, which would fit at a far closer zoom. The cap holds it
    // at 16, centred halfway at 40.000005.
    two.fitPoints = {pt(40, 40), pt(40.00001, 40.00001)};
    ui::DrawMap b(two);
    showAt(b);
    EXPECT_DOUBLE_EQ(b.view()->zoom(), 16);
    EXPECT_NEAR(b.view()->center().lat, 40.000005, 1e-6);

    std::optional<GeoPoint> tapped;
    QObject::connect(&b, &ui::DrawMap::tapped, [&](GeoPoint p) { tapped = p; });
    // Passing the same inputs again must neither drop the connection nor stop taps from being
    // reported.
    b.setInputs(two);
    QTest::mouseClick(b.view(), Qt::LeftButton, {}, QPoint(30, 40));
    ASSERT_TRUE(testing_support::waitUntil([&] { return tapped.has_value(); }));
    // toMap is read after the tap, so the match also needs the camera to have stayed where it was.
    EXPECT_NEAR(tapped->lng, b.view()->toMap(QPointF(30, 40)).lng, 1e-12);
}

// The start places the camera once, at opening. Afterwards a focus request moves it, and it is
// recognised as new by its number and not by its point.
TEST(PlaceMap, FliesOnlyForANewFocusRequest) {
    ui::PlaceMap::Inputs in;
    in.start = pt(35.7, 51.4);
    in.showTiles = false;
    ui::PlaceMap map(in);
    showAt(map);
    // No zoom was given, so this is the default one.
    EXPECT_DOUBLE_EQ(map.view()->zoom(), 15);
    EXPECT_NEAR(map.view()->center().lat, 35.7, 1e-9);

    in.start = pt(10, 10);
    in.selected = pt(35.71, 51.41);
    map.setInputs(in);
    EXPECT_NEAR(map.view()->center().lat, 35.7, 1e-9);  // neither start nor selected move it

    in.focus = ui::MapFocus{1, pt(36.0, 52.0)};
    // The wanted zoom is brought into the range 14 to 18, so 20 becomes 18 here and 10 becomes 14
    // further down.
    in.zoom = 20;
    map.setInputs(in);
    EXPECT_NEAR(map.view()->center().lat, 36.0, 1e-9);
    EXPECT_DOUBLE_EQ(map.view()->zoom(), 18);  // clamped to 14..18

    // Stands in for a user who has moved the map away, even to a zoom below the range for
    // requests. Setting the inputs again must not pull the camera back.
    map.view()->moveTo(pt(30, 30), 12);
    map.setInputs(in);  // the same request again
    EXPECT_NEAR(map.view()->center().lat, 30, 1e-9);
    // The point is the same as before and just the number differs, which is enough to fly there
    // again.
    in.focus = ui::MapFocus{2, pt(36.0, 52.0)};
    in.zoom = 10;
    map.setInputs(in);
    EXPECT_NEAR(map.view()->center().lat, 36.0, 1e-9);
    EXPECT_DOUBLE_EQ(map.view()->zoom(), 14);
}

// The stack from bottom to top is the real location, the picked place and the held position, which
// the marker indices below rely on.
TEST(PlaceMap, MarkersForTheRealLocationThePickAndTheHeldPosition) {
    ui::PlaceMap::Inputs in;
    in.start = pt(35.7, 51.4);
    in.showTiles = false;
    in.realLocation = pt(35.69, 51.39);
    in.selected = pt(35.7, 51.4);
    in.held = ui::MapPosition{35.705, 51.405, 45};
    std::optional<GeoPoint> picked;
    ui::PlaceMap map(in);
    QObject::connect(&map, &ui::PlaceMap::picked, [&](GeoPoint p) { picked = p; });
    showAt(map);
    const auto markers = map.view()->markers();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_TRUE(qobject_cast<ui::YouMarker*>(markers[0]));
    EXPECT_EQ(markers[0]->width(), 22);
    auto* pin = qobject_cast<ui::PlacePin*>(markers[1]);
    ASSERT_TRUE(pin);
    // The pin stands on its point: its bottom centre marks it.
    const QPointF at = map.view()->toScreen(pt(35.7, 51.4));
    // QRect counts whole pixels. With left 10 and width 21, center().x() is 20 while the true
    // middle is 20.5; likewise bottom() is one less than the lower edge. The tolerance of 1 allows
    // for widgets sitting on whole pixels.
    EXPECT_NEAR(pin->geometry().center().x() + 0.5, at.x(), 1);
    EXPECT_NEAR(pin->geometry().bottom() + 1, at.y(), 1);
    auto* held = qobject_cast<ui::PositionMarker*>(markers[2]);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->bearing(), 45);
    QTest::mouseClick(map.view(), Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(testing_support::waitUntil([&] { return bool(picked); }));
    EXPECT_EQ(map.view()->accessibleName(), "Map. Tap to pick a place.");
}

TEST(RouteThumbnail, PaintsTheRouteNorthUpAndCentred) {
    auto paint = [](std::vector<GeoPoint> points, std::vector<GeoPoint> stops) {
        QImage image(64, 64, QImage::Format_ARGB32);
        // The black fill shows that paint covers the whole area itself, since a pixel it left
        // alone could not have the background colour.
        image.fill(Qt::black);
        QPainter p(&image);
        ui::RouteThumbnail::paint(p, QSizeF(64, 64), points, stops);
        return image;
    };
    const QColor background(0xE6, 0xEA, 0xEE), blue(0x1F, 0x6F, 0xEB), ink(0x0E, 0x11, 0x16);

    // One point makes no line, and then the stop is not drawn either: the middle pixel stays
    // background.
    const QImage single = paint({pt(1, 1)}, {pt(1, 1)});
    for (QPoint q : {QPoint(0, 0), QPoint(32, 32), QPoint(63, 63)}) EXPECT_EQ(single.pixelColor(q), background);

    // An east-west line: one horizontal stroke through the middle, 10 px free at each end.
    const QImage flat = paint({pt(10, 5), pt(10, 5.1)}, {});
    // With 10 pixels free at each end the stroke runs from about x = 10 to x = 54. So x = 11 is on
    // it and x = 5 is not, and a pixel 5 above the middle must already be clear of its width.
    EXPECT_EQ(flat.pixelColor(32, 32), blue);
    EXPECT_EQ(flat.pixelColor(11, 32), blue);
    EXPECT_EQ(flat.pixelColor(32, 27), background);
    EXPECT_EQ(flat.pixelColor(5, 32), background);

    // North is up: a northward line with a stop at its northern end.
    const QImage north = paint({pt(0, 0), pt(0.1, 0)}, {pt(0.1, 0)});
    // Image rows count downwards, so the northern end is at the top, near y = 10. The line has no
    // width from west to east and must stand in the middle column.
    EXPECT_EQ(north.pixelColor(32, 32), blue);
    EXPECT_EQ(north.pixelColor(32, 10), ink);  // the stop above the line's top end
    EXPECT_EQ(north.pixelColor(20, 32), background);
}

// The lists are shared and constant, and a change is noticed by the pointer, not by comparing
// contents. To show other points a caller has to pass a new list.
TEST(RouteThumbnail, RepaintsOnlyForReplacedLists) {
    auto points = std::make_shared<const std::vector<GeoPoint>>(std::vector<GeoPoint>{pt(0, 0), pt(0.1, 0.1)});
    auto stops = std::make_shared<const std::vector<GeoPoint>>();
    ui::RouteThumbnail thumb(points, stops);
    showAt(thumb, 64, 64);
    EXPECT_EQ(thumb.size(), QSize(64, 64));
    // The first paint has to be over before the count is taken, or it would later be mistaken for
    // a repaint.
    ASSERT_TRUE(testing_support::waitUntil([&] { return thumb.paintCount() > 0; }));
    const int painted = thumb.paintCount();
    thumb.setRoute(points, stops);
    // Gives a repaint that was wrongly scheduled the chance to happen before the count is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(thumb.paintCount(), painted);
    thumb.setRoute(std::make_shared<const std::vector<GeoPoint>>(*points), stops);  // equal contents, new list
    ASSERT_TRUE(testing_support::waitUntil([&] { return thumb.paintCount() > painted; }));
}
