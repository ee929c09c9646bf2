/*
 * Builds RouteMap widgets with tiles off and reads back what their MapView holds: lines, markers,
 * camera, texts and pixels. Each RouteMap test takes its data from route() and inputs(), changes a
 * few fields, then constructs the map or calls setInputs on a living one. Index order in
 * polylines() and markers() is part of what is checked, since it is the drawing order. Tests that
 * depend on the fitted camera or on clicks first show the map with showAt. Long routes are thinned
 * on a worker, so that test lets the event loop run before it reads the line. The last two tests
 * call the static thinned() and screenPieces() without a widget.
 */
#include "ui/map/route_map.h"

#include "ui/map/place_map.h"
#include "ui/map/position_marker.h"
#include "ui/map/route_markers.h"

#include "ui/l10n/ui_localizations.h"

#include "map_test_support.h"

#include <QTest>
#include <QThreadPool>

#include <cmath>

using namespace map_test;
using ui::MapView;
using ui::RouteMap;

namespace {

// The name is the same for each route, and the accessible name checks spell it out, so changing it
// here breaks them.
std::shared_ptr<const route_core::GeoRoute> route(std::vector<GeoPoint> points,
                                                  std::vector<route_core::Waypoint> stops = {}) {
    return std::make_shared<const route_core::GeoRoute>(
        route_core::GeoRoute{"Canal walk", route_core::RouteFormat::gpx, std::move(points), std::move(stops)});
}

// Literals elsewhere repeat these points: the split test uses the first and last as positions, and
// the second is both the bakery and a playing position. The background test samples the midpoint
// of the first leg. Move a point and those must move with it.
const std::vector<GeoPoint> line{pt(52.370, 4.890), pt(52.372, 4.895), pt(52.375, 4.893), pt(52.377, 4.899)};

// Takes over the route and leaves the other fields at their defaults, so a test states just what
// it varies. Turning the tiles off is what leaves the view with no base layer.
RouteMap::Inputs inputs(std::shared_ptr<const route_core::GeoRoute> r) {
    RouteMap::Inputs in;
    in.route = std::move(r);
    in.showTiles = false;
    return in;
}

// Keeps the view's stacking order. The pointers are borrowed from the view, so they must not be
// used after the map is gone.
template <class T>
std::vector<T*> markersOf(const MapView& v) {
    std::vector<T*> out;
    for (QWidget* w : v.markers()) {
        if (auto* m = qobject_cast<T*>(w)) out.push_back(m);
    }
    return out;
}

// The hex colours in the checks carry no alpha, and QColor equality compares alpha too. Filling
// the top byte turns 0x1F6FEB into 0xFF1F6FEB, an opaque colour.
QColor solid(QRgb v) { return QColor::fromRgb(v | 0xFF000000u); }

}  // namespace

// With a position the route becomes two lines: index 0 is the dotted part still ahead and index 1
// the part already travelled, drawn over it. At the start all four points lie ahead and one is
// travelled; at the end the counts swap. Neither part vanishes at the ends, so there are two lines
// in both cases.
TEST(RouteMap, TheRouteLineSplitsAtThePlayingPosition) {
    struct Case {
        const char* name;
        std::optional<ui::MapPosition> position;
        size_t lines;
        // Both point counts are lower bounds, because the split may add the position itself to
        // either part.
        size_t dottedPoints;     // 0: no dotted line
        size_t travelledPoints;  // 0: no travelled line
    } cases[] = {
        {"no position", std::nullopt, 1, 0, 0},
        {"at the start", ui::MapPosition{52.370, 4.890, 30}, 2, line.size(), 1},
        {"at the end", ui::MapPosition{52.377, 4.899, 30}, 2, 1, line.size()},
    };
    for (const auto& c : cases) {
        auto in = inputs(route(line));
        in.position = c.position;
        RouteMap map(in);
        const auto& lines = map.view()->polylines();
        ASSERT_EQ(lines.size(), c.lines) << c.name;
        // Without a position there is one solid, opaque line with the route's exact points and no
        // position marker. The checks below index a second line, so this case must leave the loop
        // here.
        if (!c.position) {
            EXPECT_EQ(lines[0].color, solid(0x1F6FEB));
            EXPECT_EQ(lines[0].points, line);
            EXPECT_FALSE(lines[0].dotted);
            EXPECT_EQ(lines[0].width, 6);
            EXPECT_TRUE(markersOf<ui::PositionMarker>(*map.view()).empty());
            continue;
        }
        EXPECT_TRUE(lines[0].dotted) << c.name;
        EXPECT_EQ(lines[0].dotSpacing, 2.0);
        // rgb() reports full alpha whatever the colour has, so this compares the hue alone and the
        // next line checks the transparency. The tolerance there covers the rounding of a stored
        // alpha.
        EXPECT_EQ(lines[0].color.rgb(), solid(0x1F6FEB).rgb());
        EXPECT_NEAR(lines[0].color.alphaF(), 0.55, 0.01);
        EXPECT_EQ(lines[0].points.size() >= c.dottedPoints, true) << c.name;
        EXPECT_EQ(lines[1].color, solid(0x0B4FC2));
        EXPECT_GE(lines[1].points.size(), c.travelledPoints) << c.name;
        auto pos = markersOf<ui::PositionMarker>(*map.view());
        // Stops the test when there is no marker, since the next line reads element 0.
        ASSERT_EQ(pos.size(), 1u);
        EXPECT_EQ(pos[0]->bearing(), 30);
    }
}

// The same inputs build two maps: one while a detour is being drawn with a single point, one after
// drawing has ended with two detour points and a skipped part.
TEST(RouteMap, DetourSkippedPartAndTheirMarkers) {
    auto in = inputs(route(line));
    in.detourPoints = {pt(52.371, 4.891)};
    in.drawing = true;
    RouteMap one(in);
    EXPECT_EQ(one.view()->polylines().size(), 1u);  // one detour point draws no detour line
    // The start and end may be dots as well, so the detour's dot is told apart by its box of 14.
    // One detour point must give exactly one such dot.
    auto dots = markersOf<ui::MapDot>(*one.view());
    // start, end and the detour point
    EXPECT_EQ(std::count_if(dots.begin(), dots.end(), [](ui::MapDot* d) { return d->look().box == 14; }), 1);

    in.detourPoints = {pt(52.371, 4.891), pt(52.376, 4.897)};
    in.skippedPoints = {line[1], line[2]};
    // With drawing off the detour dots must go, even though there are now two detour points. The
    // line through them stays.
    in.drawing = false;
    RouteMap two(in);
    const auto& lines = two.view()->polylines();
    // The skipped part and the detour each add a line to the route's own. The first and last are
    // checked by colour; the line between them is not.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].color.rgb(), solid(0x5B6573).rgb());
    EXPECT_NEAR(lines[0].color.alphaF(), 0.35, 0.01);
    EXPECT_EQ(lines[2].color, solid(0xB45309));
    auto none = markersOf<ui::MapDot>(*two.view());
    EXPECT_EQ(std::count_if(none.begin(), none.end(), [](ui::MapDot* d) { return d->look().box == 14; }), 0);
}

// markers() runs from the bottom of the stack to the top, so the indices below state which marker
// covers which.
TEST(RouteMap, MarkersStackYouStopsEndStartAndPosition) {
    std::vector<GeoPoint> closed = line;
    // Closing the route puts start and end on the same spot, where the stacking order alone
    // decides which one shows.
    closed.push_back(line.front());
    auto in = inputs(route(closed, {route_core::Waypoint{"Bakery", pt(52.372, 4.895), {}}}));
    in.realLocation = pt(52.36, 4.88);
    // The position is on the bakery's own coordinates, so here too the order matters: the position
    // marker must lie above the stop.
    in.position = ui::MapPosition{52.372, 4.895, 90};
    RouteMap map(in);
    const auto markers = map.view()->markers();
    ASSERT_EQ(markers.size(), 5u);
    EXPECT_TRUE(qobject_cast<ui::YouMarker*>(markers[0]));
    EXPECT_TRUE(qobject_cast<ui::StopMarker*>(markers[1]));
    EXPECT_EQ(markers[1]->accessibleName(), "Stop: Bakery");
    EXPECT_EQ(markers[1]->width(), 16);
    EXPECT_TRUE(qobject_cast<ui::EndMarker*>(markers[2]));
    EXPECT_TRUE(qobject_cast<ui::StartMarker*>(markers[3]));  // above the end on a closed route
    EXPECT_TRUE(qobject_cast<ui::PositionMarker*>(markers[4]));
    EXPECT_EQ(map.view()->accessibleName(), "Map of Canal walk");
}

// The first fit leaves 36 pixels free on each side. In a 500 by 400 view the points must therefore
// fall within 36 to 464 across and 36 to 364 down; the 1e-6 absorbs rounding.
TEST(RouteMap, OpensFittedOnceAndKeepsItsCameraWhenTheRouteChanges) {
    RouteMap map(inputs(route(line)));
    showAt(map, 500, 400);
    for (const auto& p : line) {
        const QPointF s = map.view()->toScreen(p);
        EXPECT_GE(s.x(), 36 - 1e-6);
        EXPECT_LE(s.x(), 500 - 36 + 1e-6);
        EXPECT_GE(s.y(), 36 - 1e-6);
        EXPECT_LE(s.y(), 400 - 36 + 1e-6);
    }
    const auto centre = map.view()->center();
    const double zoom = map.view()->zoom();
    // The new route lies far from the old one, so a refit would surely move the camera. Centre and
    // zoom must stay exactly equal while the line itself is replaced.
    map.setInputs(inputs(route({pt(10, 10), pt(11, 11)})));
    EXPECT_EQ(map.view()->center(), centre);
    EXPECT_EQ(map.view()->zoom(), zoom);
    EXPECT_EQ(map.view()->polylines()[0].points.front(), pt(10, 10));

    // Asked to, it frames the new line and its detour as it opened.
    auto rerouted = inputs(route({pt(10, 10), pt(11, 11)}));
    // The detour reaches latitude 12 while the route ends at 11, so framing the route alone would
    // leave this point outside the margins checked below.
    rerouted.detourPoints = {pt(10.5, 10.5), pt(12, 10)};
    map.setInputs(rerouted);
    map.frameAll();
    for (const auto& p : {pt(10, 10), pt(11, 11), pt(12, 10)}) {
        const QPointF s = map.view()->toScreen(p);
        // The rectangle is the view less the margin: 72 is twice 36, and both it and the origin
        // are widened by the same rounding slack.
        EXPECT_TRUE(QRectF(36 - 1e-6, 36 - 1e-6, 500 - 72 + 2e-6, 400 - 72 + 2e-6).contains(s))
            << s.x() << "," << s.y();
    }
}

// The view reports long presses as in use just while something is connected to longPressed, so the
// state has to follow connects and disconnects.
TEST(RouteMap, TapsCarryTheMapPointAndLongPressesAreTakenOnlyWhileListenedTo) {
    auto in = inputs(route(line));
    std::optional<GeoPoint> tapped;
    RouteMap map(in);
    QObject::connect(&map, &RouteMap::tapped, [&](GeoPoint p) { tapped = p; });
    showAt(map);
    EXPECT_FALSE(map.view()->longPressInUse());
    {
        // The listener is the connection's context object. Leaving this block destroys it, and Qt
        // then drops the connection without an explicit disconnect.
        QObject listener;
        QObject::connect(&map, &RouteMap::longPressed, &listener, [](GeoPoint, QPoint) {});
        EXPECT_TRUE(map.view()->longPressInUse());
    }
    EXPECT_FALSE(map.view()->longPressInUse());  // the connection died with its receiver
    // Worked out before the click, so the tap is measured against the camera the click was aimed
    // with.
    const GeoPoint expected = map.view()->toMap(QPointF(50, 60));
    QTest::mouseClick(map.view(), Qt::LeftButton, {}, QPoint(50, 60));
    // The tap may arrive after mouseClick has returned, so the loop runs until it does. The
    // assertion also guards the dereferences that follow.
    ASSERT_TRUE(testing_support::waitUntil([&] { return tapped.has_value(); }));
    EXPECT_NEAR(tapped->lat, expected.lat, 1e-9);
    EXPECT_FALSE(tapped->altitude);
}

TEST(RouteMap, WithoutTilesShowsTheBackgroundTheLineAndNoAttribution) {
    RouteMap map(inputs(route(line)));
    showAt(map);
    EXPECT_EQ(map.view()->baseLayer(), nullptr);
    EXPECT_TRUE(map.view()->findChildren<ui::MapAttribution*>().isEmpty());
    const QImage shot = map.grab().toImage();
    // This corner pixel lies well inside the 36 pixel margin that the fit keeps free, so the line
    // cannot reach it.
    EXPECT_EQ(shot.pixelColor(2, 2), solid(0xE6EAEE));
    // The midpoint of the first leg: latitude (52.370 + 52.372) / 2 and longitude (4.890 + 4.895)
    // / 2. The stroke is 6 wide, which absorbs the rounding to a whole pixel. View coordinates
    // index the image directly, which needs one image pixel per logical pixel.
    const QPoint mid = map.view()->toScreen(pt(52.371, 4.8925)).toPoint();
    EXPECT_EQ(shot.pixelColor(mid), solid(0x1F6FEB));
}

TEST(RouteMap, TextsFollowTheKitsLocalization) {
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::persian());
    RouteMap map(inputs(route(line, {route_core::Waypoint{"Bakery", pt(52.372, 4.895), {}}})));
    // English comes back before the checks, so the Persian texts below must have been taken when
    // the map was built. It also keeps the shared setting from leaking into later tests.
    ui::UiLocalizations::setCurrent(ui::UiLocalizations::english());
    EXPECT_EQ(map.view()->accessibleName(), QString::fromUtf8("نقشه‌ی ") + "Canal walk");
    // With no real location given, the stop is the lowest marker. The waypoint's own name stays
    // untranslated inside the Persian text.
    EXPECT_EQ(map.view()->markers()[0]->accessibleName(), QString::fromUtf8("توقف: Bakery"));
    // The map keeps its left-to-right layout although Persian is written from right to left.
    EXPECT_EQ(map.view()->layoutDirection(), Qt::LeftToRight);
}

TEST(RouteMap, ALongRouteIsThinnedOffTheUiThreadAndDrawnAsFewPointsOnTheSameLine) {
    // A wavy walk far longer than the map draws point by point.
    const std::size_t count = 3 * RouteMap::kMostDrawnPoints;
    std::vector<GeoPoint> walk;
    walk.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Latitude rises by 2e-6 degrees with each step, so no two points are equal and the search
        // further down can match each drawn point to one place in the walk.
        walk.push_back(
            pt(52.30 + 1e-5 * static_cast<double>(i) * 0.2, 4.80 + 2e-3 * std::sin(static_cast<double>(i) / 500.0)));
    }
    RouteMap map(inputs(route(walk)));
    showAt(map, 500, 400);
    // Made without the line: the thinning is the worker's and its answer comes through the loop.
    EXPECT_TRUE(map.thinning());
    EXPECT_TRUE(map.view()->polylines().empty());
    ASSERT_TRUE(testing_support::waitUntil([&] { return !map.thinning(); }));
    ASSERT_EQ(map.view()->polylines().size(), 1u);
    const std::vector<GeoPoint>& drawn = map.view()->polylines()[0].points;
    // The upper bound is the promise; the lower one catches thinning that throws away far more
    // detail than the limit asks for.
    EXPECT_LE(drawn.size(), RouteMap::kMostDrawnPoints);
    EXPECT_GE(drawn.size(), RouteMap::kMostDrawnPoints / 2);
    EXPECT_EQ(drawn.front(), pt(walk.front().lat, walk.front().lng));
    EXPECT_EQ(drawn.back(), pt(walk.back().lat, walk.back().lng));
    // Every drawn point is one of the route's, in order, and the camera frames the whole line.
    std::size_t at = 0;
    for (const GeoPoint& p : drawn) {
        while (at < walk.size() && !(walk[at].lat == p.lat && walk[at].lng == p.lng)) ++at;
        // The search goes on from where the last match stood, so a point out of order runs it to
        // the end of the walk and fails here. Exact comparison works because thinning picks points
        // and does not compute new ones.
        ASSERT_LT(at, walk.size()) << "a drawn point that is not the route's, or out of order";
    }
    for (const GeoPoint& p : {walk.front(), walk[count / 2], walk.back()}) {
        const QPointF s = map.view()->toScreen(p);
        EXPECT_TRUE(QRectF(36 - 1, 36 - 1, 500 - 72 + 2, 400 - 72 + 2).contains(s)) << s.x() << "," << s.y();
    }
    // The playing position splits the thinned line, not the route's million points.
    auto playing = inputs(map.inputs().route);
    playing.position = ui::MapPosition{walk[count / 2].lat, walk[count / 2].lng, 0};
    // The route pointer is the one already thinned, so the two lines are there at once and nothing
    // waits for a worker.
    map.setInputs(playing);
    ASSERT_EQ(map.view()->polylines().size(), 2u);
    // The allowance of 2 is one extra point for each part where the position cuts the line.
    EXPECT_LE(map.view()->polylines()[0].points.size() + map.view()->polylines()[1].points.size(),
              RouteMap::kMostDrawnPoints + 2);

    // The same line read again keeps its thinned line drawn while it is thinned anew.
    map.setInputs(inputs(map.inputs().route));
    // A copy, not a reference, because the calls below replace the view's lines.
    const std::vector<GeoPoint> before = map.view()->polylines()[0].points;
    // A new route object with equal points. It is thinned again, yet the view must not go blank
    // meanwhile, and the new result must equal the old one point for point.
    map.setInputs(inputs(route(walk)));
    EXPECT_TRUE(map.thinning());
    ASSERT_EQ(map.view()->polylines().size(), 1u);
    EXPECT_EQ(map.view()->polylines()[0].points, before);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !map.thinning(); }));
    EXPECT_EQ(map.view()->polylines()[0].points, before);

    // A route within the limit is drawn whole at once; so is one whose thinning was overtaken.
    map.setInputs(inputs(route(walk)));
    EXPECT_TRUE(map.thinning());
    // This route has four points, so it needs no worker: the line is in place when setInputs
    // returns, and the pending thinning no longer counts.
    map.setInputs(inputs(route(line)));
    EXPECT_FALSE(map.thinning());
    EXPECT_EQ(map.view()->polylines()[0].points, line);
    // The overtaken thinning's answer is dropped.
    QThreadPool::globalInstance()->waitForDone();
    // The worker has finished by now. These two calls deliver whatever it posted, so a late answer
    // would already have replaced the line before the last check.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(map.view()->polylines()[0].points, line);
}

TEST(RouteMap, ThinningKeepsTheEndsAndStaysWithinItsStepOfTheLine) {
    struct Case {
        const char* what;
        std::vector<GeoPoint> points;
        // A limit below three returns the input unchanged, even when that is longer than the
        // limit: three points with a limit of 2 stay three. A hundred copies of one spot shrink to
        // the two ends.
        std::size_t most;
        std::size_t expected;  // 0: at most `most`
    };
    std::vector<GeoPoint> zigzag;
    // Latitude swings by 1e-3 while longitude moves on by 1e-4, so each inner point is a sharp
    // bend and none is redundant. Getting 1000 of them under 100 means giving up real bends.
    for (int i = 0; i < 1000; ++i) zigzag.push_back(pt(52 + (i % 2) * 1e-3, 4 + i * 1e-4));
    const Case cases[] = {
        {"within the limit", line, 4, line.size()},
        {"fewer than three allowed: the points as they are", {pt(1, 1), pt(1, 2), pt(1, 3)}, 2, 3},
        {"the same spot repeated", std::vector<GeoPoint>(100, pt(1, 1)), 10, 2},
        {"a zigzag", zigzag, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<GeoPoint> out = RouteMap::thinned(c.points, c.most);
        if (c.expected) {
            EXPECT_EQ(out.size(), c.expected);
        } else {
            EXPECT_LE(out.size(), c.most);
            EXPECT_GE(out.size(), 3u);
        }
        EXPECT_EQ(out.front().lat, c.points.front().lat);
        EXPECT_EQ(out.back().lng, c.points.back().lng);
    }
}

// Checks the cutting of a line for painting: what lies outside the view is dropped, and what shows
// is simplified without visible error.
TEST(MapView, APaintStrokesOnlyThePartsNearTheViewWithTheBendsThatShow) {
    ui::MapCamera camera;
    camera.viewport = QSizeF(200, 100);
    camera.zoom = 10;
    camera.center = QPointF(0.5, 0.5);
    // The scale is pixels per world unit. The two helpers below undo each other, and screen point
    // (100, 50), the middle of the viewport, corresponds to world point (0.5, 0.5).
    const double s = camera.scale();
    // World points for screen points.
    const auto world = [&](double x, double y) { return QPointF(0.5 + (x - 100) / s, 0.5 + (y - 50) / s); };
    const auto screen = [&](QPointF w) { return QPointF((w.x() - 0.5) * s + 100, (w.y() - 0.5) * s + 50); };
    // Shortest distance from a point to a polygon's open path. Each segment is tested by
    // projecting the point on it and clamping to its ends: (5, 3) against (0, 0) to (10, 0) gives
    // t = 0.5 and distance 3. A segment of zero length counts as its start point, which avoids
    // dividing by zero.
    const auto distanceTo = [](QPointF p, const QPolygonF& poly) {
        double best = 1e9;
        for (qsizetype i = 1; i < poly.size(); ++i) {
            const QPointF a = poly[i - 1], d = poly[i] - a;
            const double len2 = QPointF::dotProduct(d, d);
            const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
            const QPointF q = a + t * d;
            best = std::min(best, std::hypot(p.x() - q.x(), p.y() - q.y()));
        }
        return best;
    };
    struct Case {
        const char* what;
        std::vector<QPointF> line;
        qsizetype most;  // points in the one piece
    };
    // The straight line has 101 + 2001 + 101 = 2203 points, of which at most 4 may be left. The
    // wave has 4001 and may keep 400. It swings between 20 and 80 down the view, so it crosses the
    // 100 pixel height without being cut above or below.
    std::vector<QPointF> straight, wave;
    for (int i = 0; i <= 100; ++i) straight.push_back(world(-500 - i, 50));         // wholly left: dropped
    for (int i = 0; i <= 2000; ++i) straight.push_back(world(-100 + i * 0.2, 50));  // 0.2 px steps
    for (int i = 0; i <= 100; ++i) straight.push_back(world(300 + i, 50 + i));      // beyond the right: dropped
    for (int i = 0; i <= 4000; ++i) wave.push_back(world(-100 + i * 0.1, 50 + 30 * std::sin(i * 0.1 / 15)));
    const Case cases[] = {
        {"a dense straight line through the view", straight, 4},
        {"a dense wave through the view", wave, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<QPolygonF> pieces = MapView::screenPieces(c.line, camera, 8);
        // Both lines cross the view once, so they must come back as one unbroken piece.
        ASSERT_EQ(pieces.size(), 1u);
        const QPolygonF& piece = pieces.front();
        // It reaches from before the view's left edge to past its right one, with few points, and
        // every point of the line in the view lies within half a pixel of it.
        EXPECT_LT(piece.front().x(), -8);
        // The 8 is the margin passed to screenPieces. Running past it on both sides keeps the cut
        // ends of the stroke out of sight.
        EXPECT_GT(piece.back().x(), 200 + 8);
        EXPECT_LE(piece.size(), c.most);
        for (const QPointF& w : c.line) {
            const QPointF p = screen(w);
            // Points outside the view are skipped, since the piece is free to leave them out.
            if (p.x() < 0 || p.x() > 200 || p.y() < 0 || p.y() > 100) continue;
            ASSERT_LE(distanceTo(p, piece), 0.5 + 1e-6) << p.x() << "," << p.y();
        }
    }
}
