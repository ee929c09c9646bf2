/*
 * Shows the route, edit, draw and place maps and the route thumbnail one after another, all fed
 * from the same six-point walk. The style is loaded first; each map is then shown, polled until
 * its base map is painted, and saved. The checks cover loading, drawing and the number of edit
 * handles, while the look of the overlays is left to the saved pictures.
 */
#include "ui/map/draw_map.h"
#include "ui/map/place_map.h"
#include "ui/map/route_edit_map.h"
#include "ui/map/route_map.h"
#include "ui/map/route_thumbnail.h"

#include "map_test_support.h"

using namespace map_test;

// Every kit map drawn over the local vector base map; with VEPRA_MAP_PNG set, saved as pictures
// there for a person to look at.
using MapPictures = MapServerFixture;

namespace {

// Without the variable this does nothing. The folder it names must already exist, since saving a
// pixmap creates none.
void save(QWidget& w, const char* name) {
    if (qEnvironmentVariableIsSet("VEPRA_MAP_PNG")) w.grab().save(qEnvironmentVariable("VEPRA_MAP_PNG") + "/" + name);
}

// The inputs below pick points by index, from 0 to 5, so shortening or reordering the walk changes
// what they show.
const std::vector<GeoPoint> walk{pt(52.3700, 4.8900), pt(52.3712, 4.8931), pt(52.3731, 4.8922),
                                 pt(52.3742, 4.8960), pt(52.3760, 4.8951), pt(52.3771, 4.8990)};

}  // namespace

TEST_F(MapPictures, KitMapsOverTheVectorBaseMap) {
    // Loaded ahead of the first map because the vector check below does not wait for the style.
    ASSERT_TRUE(testing_support::runTask(ui::EnglishMapStyle::load()));
    auto route = std::make_shared<const route_core::GeoRoute>(route_core::GeoRoute{
        "Canal walk", route_core::RouteFormat::gpx, walk, {route_core::Waypoint{"Bakery", walk[2], {}}}});

    ui::RouteMap::Inputs in;
    in.route = route;
    in.position = ui::MapPosition{52.3735, 4.8940, 60};
    in.detourPoints = {walk[1], pt(52.3740, 4.8900), walk[4]};
    in.skippedPoints = {walk[1], walk[2], walk[3], walk[4]};
    in.drawing = true;
    in.realLocation = pt(52.3690, 4.8960);
    ui::RouteMap routeMap(in);
    showAt(routeMap, 480, 360);
    auto* base = dynamic_cast<ui::BaseMapLayer*>(routeMap.view()->baseLayer());
    ASSERT_TRUE(base && base->isVector());
    // A map's corner shows the page's placeholder until the base map's tile there is drawn.
    auto drawn = [](QWidget& map) {
        // Each try grabs the map anew, so it is repainted as tiles come in.
        return testing_support::waitUntil(
            [&] { return map.grab().toImage().pixelColor(3, 3) != QColor(0xE6, 0xEA, 0xEE); });
    };
    ASSERT_TRUE(drawn(routeMap));
    save(routeMap, "route_map.png");

    ui::RouteEditMap::Inputs edit;
    edit.route = route;
    edit.selected = 3;
    edit.padding = QMarginsF(48, 48, 48, 48);
    ui::RouteEditMap editMap(edit);
    showAt(editMap, 480, 360);
    ASSERT_TRUE(drawn(editMap));
    // One handle is expected for each of the six points.
    EXPECT_EQ(editMap.handleIndices()->size(), walk.size());
    save(editMap, "edit_map.png");

    ui::DrawMap::Inputs draw;
    draw.points = {walk[0], walk[2], walk[5]};
    draw.center = walk[2];
    draw.zoom = 15;
    ui::DrawMap drawMap(draw);
    showAt(drawMap, 320, 240);
    ASSERT_TRUE(drawn(drawMap));
    save(drawMap, "draw_map.png");

    ui::PlaceMap::Inputs place;
    place.start = walk[2];
    place.selected = walk[2];
    place.held = ui::MapPosition{walk[3].lat, walk[3].lng, 300};
    place.realLocation = walk[0];
    ui::PlaceMap placeMap(place);
    showAt(placeMap, 320, 240);
    ASSERT_TRUE(drawn(placeMap));
    save(placeMap, "place_map.png");

    ui::RouteThumbnail thumb(std::make_shared<const std::vector<GeoPoint>>(walk),
                             std::make_shared<const std::vector<GeoPoint>>(std::vector<GeoPoint>{walk[2]}));
    showAt(thumb, 64, 64);
    save(thumb, "thumbnail.png");
}
