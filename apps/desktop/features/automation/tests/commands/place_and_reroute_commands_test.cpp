// The place, search and live-reroute commands over real loopback HTTP: the place hold through
// the fake pymobiledevice3, place search against a fake Nominatim, reroutes over a fake road.
#include "features/automation/tests/automation_fixture.h"

#include "features/places/application/places_providers.h"
#include "features/reroute/application/live_reroute.h"
#include "foundation/core/json.h"
#include "foundation/net/http_get.h"
#include "l10n/app_localizations.h"
#include "route_core/geo/geo_path.h"
#include "testing/fake_http_server.h"
#include "testing/fake_routing_provider.h"

#include <QUrl>

namespace vepra::automation_test {
namespace {

using foundation::Json;
using route_core::GeoPoint;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::runTask;
using testing_support::waitUntil;

// The two optional fields stay empty, as they do for a position given by coordinates alone.
GeoPoint at(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

// The native geo channel: no hits, or a platform failure.
class FakeChannel final : public PlatformChannel {
public:
    // Being a coroutine, it keeps the exception in the task and hands it over when the task is
    // awaited, so the caller sees it at its co_await and not at the call. The empty array is a
    // successful answer without hits, which is a different outcome from a failure.
    QCoro::Task<std::optional<Json>> invoke(QString, Json) override {
        ++calls;
        if (fail) throw PlatformException(QStringLiteral("search_failed"), QStringLiteral("offline"));
        co_return std::optional<Json>(Json::array());
    }
    int calls = 0;
    bool fail = false;
};

QByteArray routeGpx(const QString& name, const std::vector<std::pair<double, double>>& points) {
    QByteArray out =
        "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
        "<trk><name>" +
        name.toUtf8() + "</name><trkseg>";
    for (const auto& [lat, lng] : points) {
        out +=
            "<trkpt lat=\"" + QByteArray::number(lat, 'f', 6) + "\" lon=\"" + QByteArray::number(lng, 'f', 6) + "\"/>";
    }
    return out + "</trkseg></trk></gpx>";
}

// Going through Json escapes the quotes inside a message, such as those around lat and lng, in the
// same way as the server's reply, so the two dumps can be compared as text.
Json errorBody(const QString& text) {
    Json body = Json::object();
    body["error"] = foundation::toStdString(text);
    return body;
}

// Replaces the outside services of the base fixture before the server is switched on: phones come
// from fake tool output, the web search goes to nominatim_, the system search to channel_ and
// roads to road_. Tests change these fakes after SetUp, and the next request sees the change.
class PlaceCommandsTest : public AutomationFixture {
protected:
    void SetUp() override {
        AutomationFixture::SetUp();
        // The one iPhone is the phone a hold lands on when the request names no device, which is
        // why the replies below say "Test iPhone".
        tools_.setUsbmuxList(R"([{"UniqueDeviceID": "00008030-001A2B3C4D5E802E", "DeviceName": "Test iPhone",
                                 "ProductVersion": "16.7.2", "ConnectionType": "USB"}])");
        tools_.setAdbDevices({"R58N123                device usb:1-1 product:a52 model:Galaxy_A52 transport_id:3"});
        tools_.setOption("adb.release.R58N123", "13");
        // The package list leaves out the Vepra app, so this phone is found but cannot hold a
        // place. The refusal test relies on that; its message shows the model Galaxy_A52 as
        // "Galaxy A52".
        tools_.setAdbPackages("R58N123", {"com.android.chrome"});
        QUrl geocoder = nominatim_.url("/search");
        // A closed port makes the connection itself fail, unlike an error status from a server
        // that is running.
        if (geocoderUnreachable_) geocoder.setPort(FakeHttpServer::closedPort());
        // The lambda runs when the provider is first read, after this block has ended, so it
        // captures its own copy of the URL.
        container_->override(placeSearchProvider, [geocoder](ProviderContainer& c) {
            return std::make_unique<route_core::PlaceSearch>(c.read(httpGetProvider), geocoder,
                                                             std::chrono::seconds(8));
        });
        if (!systemSearch_) {
            // As on Linux: nothing answers the platform channel, so only the web search searches.
            container_->override(geoChannelProvider, [](ProviderContainer&) -> std::unique_ptr<PlatformChannel> {
                return std::make_unique<UnhandledPlatformChannel>(QString::fromLatin1(MethodChannelGeoApi::kChannel));
            });
        } else {
            // The container works with the fixture's own channel object, so a test can still set
            // channel_.fail after SetUp.
            container_->overrideWithValue<PlatformChannel>(geoChannelProvider, channel_);
        }
        // The inner lambda looks at withRouting_ and road_ at the time of a reroute, not now. A
        // null provider stands for a user who has set up no routing service.
        container_->override(liveRerouteProvider, [this](ProviderContainer& c) {
            return makeLiveReroute(c, [this]() -> QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> {
                co_return withRouting_ ? road_ : nullptr;
            });
        });
        // Commands choose among the phones already found. Without this wait the first request
        // could arrive before the list is loaded and be refused with 409.
        ASSERT_TRUE(waitUntil([&] { return container_->read(devicesProvider).state().hasValue(); }));
        enable(true);
    }

    Places& places() { return container_->read(placesProvider); }
    DesktopPlaceHold& hold() { return container_->read(desktopPlaceHoldProvider); }

    // Saving goes through use(), so it also marks the place as used; the order of calls therefore
    // decides which of two places counts as the most recent.
    route_core::Place savePlace(const QString& name, GeoPoint point) { return runTask(places().use(point, name)); }

    // Plays a straight line due north of 0.0018 degrees, roughly 200 m. The import has to finish
    // first, because /play looks the route up by name. A failed ASSERT here leaves this helper but
    // not the test that called it.
    void playCanal() {
        runTask(
            container_->read(routesProvider)
                .importBytes("canal.gpx", routeGpx("Canal walk", {{52.37, 4.89}, {52.3709, 4.89}, {52.3718, 4.89}})));
        ASSERT_EQ(call("POST", "/play", Json::parse(R"({"route":"Canal walk"})")).status, 200);
        ASSERT_TRUE(waitUntil([&] { return player().state().status == DesktopPlaybackStatus::playing; }));
    }

    testing_support::FakeHttpServer nominatim_;
    // Set before SetUp by the fixtures below.
    bool systemSearch_ = true;
    // Has an effect only if it is set before SetUp, where the geocoder URL is built.
    bool geocoderUnreachable_ = false;
    FakeChannel channel_;
    // Shared, because the reroute code receives its own handle while the test keeps this one to
    // set answers and read the recorded requests.
    std::shared_ptr<testing_support::FakeRoutingProvider> road_ =
        std::make_shared<testing_support::FakeRoutingProvider>();
    bool withRouting_ = true;
};

// One refused request with its expected answer. The body is JSON text that the sending lambda
// parses, so it has to be valid JSON even where the values in it are wrong.
struct PlaceRefusal {
    const char* what;
    const char* method;
    const char* path;
    const char* body;
    int status;
    QString error;
};

// Sends the rows one after another in the same fixture, so a row that was wrongly accepted could
// change the state for the rows after it. The checks are EXPECTs, which lets the remaining rows
// run after a mismatch, and the trace names the row.
void expectRefusals(PlaceCommandsTest& t, const std::vector<PlaceRefusal>& cases,
                    const std::function<foundation::ControlCallResult(const PlaceRefusal&)>& send) {
    for (const PlaceRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = send(c);
        EXPECT_EQ(r.status, c.status);
        // Comparing whole bodies also catches extra fields next to the error.
        EXPECT_EQ(r.json.dump(), errorBody(c.error).dump());
    }
}

TEST_F(PlaceCommandsTest, PlaceRefusals) {
    // Lets the last row pass the name lookup, where "dam" matches "Dam" whatever the case, and
    // fail at the phone instead.
    savePlace("Dam", at(52.3731, 4.8922));
    const std::vector<PlaceRefusal> cases = {
        {"nothing given", "POST", "/place", "{}", 400, R"(Give "lat" and "lng", or the "name" of a place)"},
        {"lat not a number", "POST", "/place", R"({"lat":"north","lng":4.9})", 400,
         R"(Give "lat" and "lng", or the "name" of a place)"},
        {"only lng", "POST", "/place", R"({"lng":4.9})", 400, R"(Give "lat" and "lng", or the "name" of a place)"},
        {"a name that is not text", "POST", "/place", R"({"name":5})", 400,
         R"(Give "lat" and "lng", or the "name" of a place)"},
        {"an unknown name", "POST", "/place", R"({"name":" Nowhere"})", 404, R"(No saved place named " Nowhere")"},
        {"lat out of range", "POST", "/place", R"({"lat":90.5,"lng":4.9})", 400, "lat -90…90, lng -180…180"},
        {"lng out of range", "POST", "/place", R"({"lat":52,"lng":-180.01})", 400, "lat -90…90, lng -180…180"},
        {"an unknown phone", "POST", "/place", R"({"lat":52,"lng":4.9,"device":"Nokia"})", 409,
         "No ready phone. Check Devices"},
        {"a phone without the app", "POST", "/place", R"({"name":"dam","device":"R58N123"})", 409,
         "Galaxy A52: Vepra app not installed"},
    };
    expectRefusals(*this, cases, [this](const PlaceRefusal& c) { return call(c.method, c.path, Json::parse(c.body)); });
    // Checked once after the whole table: none of the refused requests may have started a hold.
    EXPECT_FALSE(hold().state().has_value());
}

TEST_F(PlaceCommandsTest, HoldMoveAndStopAPlace) {
    // The latitude is sent as text on purpose: numeric text is accepted, while "north" in the
    // refusal table is not.
    auto r = call("POST", "/place", Json::parse(R"({"lat":"52.3731","lng":4.8922,"name":"Dam"})"));
    ASSERT_EQ(r.status, 200) << r.json.dump();
    EXPECT_EQ(r.json.dump(), R"({"holding":"Dam","device":"Test iPhone"})");
    ASSERT_TRUE(hold().state().has_value());
    EXPECT_EQ(hold().state()->point, at(52.3731, 4.8922));
    EXPECT_EQ(call("GET", "/state").json["place"], "Dam");

    // Coordinates alone move the held position; the hold keeps its phone and name.
    r = call("POST", "/place", Json::parse(R"({"lat":52.3735,"lng":4.8930,"bearing":90,"speed":1.5})"));
    EXPECT_EQ(r.status, 200);
    // The reply has "moved" in place of "device", which shows that the running hold was changed
    // and no new one was started.
    EXPECT_EQ(r.json.dump(), R"({"holding":"Dam","moved":true})");
    EXPECT_EQ(hold().state()->point, at(52.3735, 4.8930));
    EXPECT_EQ(hold().state()->bearing, 90);
    EXPECT_EQ(hold().state()->place.name, "Dam");

    // With "device", even empty, it is a new hold on the chosen phone.
    r = call("POST", "/place", Json::parse(R"({"lat":52.36,"lng":4.88,"device":""})"));
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(hold().state().has_value());
    EXPECT_EQ(hold().state()->point, at(52.36, 4.88));
    // The request gave no name, so the expected one is read from the hold. Json keeps keys in
    // insertion order, so "holding" has to be added before "device" for the dumps to match.
    Json expected = Json::object();
    expected["holding"] = foundation::toStdString(hold().state()->place.name);
    expected["device"] = "Test iPhone";
    EXPECT_EQ(r.json.dump(), expected.dump());

    // The places list has both, most recently used first.
    const PlaceList list = runTask(places().future());
    // Three positions were sent but two places are saved: the move to 52.3735, 4.8930 changed the
    // hold and added nothing to the list.
    ASSERT_EQ(list.size(), 2u);
    const auto listed = call("GET", "/places");
    EXPECT_EQ(listed.status, 200);
    Json items = Json::array();
    // Builds the expected reply in list order, with the fields in the order the server writes
    // them. A changed sort order or field order would therefore fail the comparison.
    for (const auto& p : list) {
        Json item = Json::object();
        item["id"] = foundation::toStdString(p.id);
        item["name"] = foundation::toStdString(p.name);
        item["lat"] = p.lat;
        item["lng"] = p.lng;
        item["favorite"] = p.favorite;
        item["usedAt"] = foundation::toStdString(p.usedAt.toIso8601());
        items.push_back(item);
    }
    Json all = Json::object();
    all["places"] = items;
    EXPECT_EQ(listed.json.dump(), all.dump());

    // The general stop command ends a place hold as well as a playback.
    r = call("POST", "/stop");
    EXPECT_EQ(r.json.dump(), R"({"status":"idle"})");
    EXPECT_FALSE(hold().state().has_value());
    EXPECT_TRUE(call("GET", "/state").json["place"].is_null());
}

// Both names match "cafe" when case is ignored, and the place saved second, at 52.2, wins. The
// reply uses the stored spelling "CAFE", not the one asked for. The name arrives in the query
// string here, so a POST needs no body.
TEST_F(PlaceCommandsTest, ANameOnlyHoldsTheMostRecentlyUsedPlaceOfThatName) {
    savePlace("Cafe", at(52.1, 4.1));
    savePlace("CAFE", at(52.2, 4.2));
    const auto r = call("POST", "/place?name=cafe");
    EXPECT_EQ(r.status, 200) << r.json.dump();
    EXPECT_EQ(r.json.dump(), R"({"holding":"CAFE","device":"Test iPhone"})");
    EXPECT_EQ(hold().state()->point, at(52.2, 4.2));

    // A name with coordinates is a new hold, never a move.
    const auto again = call("POST", "/place", Json::parse(R"({"lat":52.3,"lng":4.3,"name":"Office"})"));
    // A "device" and no "moved" in the reply is what tells a new hold from a move.
    EXPECT_EQ(again.json.dump(), R"({"holding":"Office","device":"Test iPhone"})");
}

TEST_F(PlaceCommandsTest, AHoldThatFailsAnswers502) {
    // Removed after SetUp has loaded the phones, so choosing a phone still works and the hold
    // itself is what fails. Otherwise the answer would be the 409 for no ready phone.
    tools_.remove("pymobiledevice3");
    const auto r = call("POST", "/place", Json::parse(R"({"lat":52.3,"lng":4.3})"));
    EXPECT_EQ(r.status, 502);
    ASSERT_TRUE(r.json.contains("error"));
    // The text depends on how the tool failed, so it is checked only for being there.
    EXPECT_FALSE(r.json["error"].get<std::string>().empty());
    EXPECT_FALSE(hold().state().has_value());
}

// The query is decoded and trimmed before it is sent on: "%20dam%20square%20" arrives as "dam
// square". The address is the display name without its leading name, so "Dam Square, Amsterdam,
// Netherlands" leaves "Amsterdam, Netherlands", and the text coordinates come back as numbers.
TEST_F(PlaceCommandsTest, SearchAsksTheServiceAndAnswersItsHits) {
    nominatim_.answer(FakeReply::json(
        200,
        R"([{"lat":"52.3731","lon":"4.8922","display_name":"Dam Square, Amsterdam, Netherlands","name":"Dam Square"}])"));
    auto r = call("GET", "/search?q=%20dam%20square%20&lat=52.1&lng=4.2");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json.dump(),
              R"({"results":[{"name":"Dam Square","address":"Amsterdam, Netherlands","lat":52.3731,"lng":4.8922}]})");
    ASSERT_EQ(nominatim_.requests().size(), 1u);
    EXPECT_EQ(nominatim_.last().queryValue("q"), "dam square");

    // Blank queries never reach the service.
    for (const char* path : {"/search", "/search?q=", "/search?q=%20%20%20"}) {
        SCOPED_TRACE(path);
        r = call("GET", path);
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.json.dump(), errorBody(R"(Give "q": what to search)").dump());
    }
    // The single request is still the one from the first search.
    EXPECT_EQ(nominatim_.requests().size(), 1u);
}

TEST_F(PlaceCommandsTest, ASearchFailureIsReportedAndAnswered503) {
    nominatim_.answer(FakeReply::json(500, R"({"error":"down"})"));
    // Both sources have to fail. A system search that answers with an empty list would be a
    // successful answer next to the geocoder's 500.
    channel_.fail = true;
    const auto r = call("GET", "/search?q=dam");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json.dump(), errorBody("Search failed. Check the internet connection.").dump());
    // The client gets a general message, while the failure itself goes to the error reports once,
    // marked with its area.
    ASSERT_EQ(errors_.reports().size(), 1);
    EXPECT_TRUE(errors_.reports()[0].startsWith("automation: ")) << errors_.reports()[0].toStdString();
}

// The place search as on Linux, where no system search stands behind the web one.
class WebOnlySearchTest : public PlaceCommandsTest {
protected:
    // The flag has to be set first, because the base SetUp picks the channel while it runs and
    // does not look at the flag again.
    void SetUp() override {
        systemSearch_ = false;
        PlaceCommandsTest::SetUp();
    }
};

// Builds on the web-only setup so that no second source can answer in place of the unreachable
// geocoder.
class OfflineSearchTest : public WebOnlySearchTest {
protected:
    void SetUp() override {
        geocoderUnreachable_ = true;
        WebOnlySearchTest::SetUp();
    }
};

// Here the connection fails before any HTTP status exists, yet the client sees the same 503 and
// message as for a geocoder that answers 500.
TEST_F(OfflineSearchTest, AnUnreachableGeocoderAnswers503NotAnEmptyList) {
    const auto r = call("GET", "/search?q=Eiffel%20Tower");
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json.dump(), errorBody("Search failed. Check the internet connection.").dump());
    EXPECT_EQ(errors_.reports().size(), 1);
}

TEST_F(WebOnlySearchTest, TheGeocoderIsAskedInTheInterfacesLanguage) {
    nominatim_.answer(FakeReply::json(
        200,
        R"([{"lat":"48.8584","lon":"2.2945","display_name":"Eiffel Tower, Paris, France","name":"Eiffel Tower"}])"));
    for (const AppLocalizations* l10n : {&AppLocalizations::english(), &AppLocalizations::persian()}) {
        AppLocalizations::setCurrent(*l10n);
        // The same query is sent in both rounds and must reach the geocoder both times; the fake
        // repeats its answer, and the header of the last request shows the language in use.
        const auto r = call("GET", "/search?q=eiffel");
        EXPECT_EQ(r.status, 200);
        ASSERT_EQ(r.json["results"].size(), 1u);
        EXPECT_EQ(r.json["results"][0]["name"], "Eiffel Tower");
        EXPECT_EQ(nominatim_.last().header("accept-language"), l10n->localeName().toUtf8());
    }
    AppLocalizations::setCurrent(AppLocalizations::persian());
    // Nothing found is an answer, not a failure.
    nominatim_.answer(FakeReply::json(200, "[]"));
    const auto r = call("GET", "/search?q=nowhere");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json.dump(), R"({"results":[]})");
    EXPECT_TRUE(errors_.reports().isEmpty());
}

// The rows follow the order of the checks: numbers, range, kind, mode, then playback. "NaN" is
// refused although many number parsers accept it. A null kind is refused, while a missing one is
// fine. The last row uses "walk", which passes as a mode although the message does not list it, so
// the request gets as far as the playback check.
TEST_F(PlaceCommandsTest, RerouteRefusals) {
    const std::vector<PlaceRefusal> cases = {
        {"nothing given", "POST", "/reroute", "{}", 400, R"(Give "lat" and "lng")"},
        {"lat a word", "POST", "/reroute", R"({"lat":"x","lng":4})", 400, R"(Give "lat" and "lng")"},
        {"lat NaN", "POST", "/reroute", R"({"lat":"NaN","lng":4})", 400, R"(Give "lat" and "lng")"},
        {"out of range", "POST", "/reroute", R"({"lat":-91,"lng":4})", 400, "lat -90…90, lng -180…180"},
        {"unknown kind", "POST", "/reroute", R"({"lat":52,"lng":4,"kind":"around"})", 400, "kind: goTo or via"},
        {"kind in capitals", "POST", "/reroute", R"({"lat":52,"lng":4,"kind":"VIA"})", 400, "kind: goTo or via"},
        {"null kind", "POST", "/reroute", R"({"lat":52,"lng":4,"kind":null})", 400, "kind: goTo or via"},
        {"unknown mode", "POST", "/reroute", R"({"lat":52,"lng":4,"mode":"plane"})", 400, "mode: car, bike or foot"},
        {"nothing playing", "POST", "/reroute", R"({"lat":52,"lng":4,"mode":"walk"})", 409, "Nothing is playing"},
    };
    expectRefusals(*this, cases, [this](const PlaceRefusal& c) { return call(c.method, c.path, Json::parse(c.body)); });
    withRouting_ = false;
    // Nothing is playing here either, so the 412 shows that a missing routing service is noticed
    // before the missing playback.
    const auto r = call("POST", "/reroute", Json::parse(R"({"lat":52,"lng":4})"));
    EXPECT_EQ(r.status, 412);
    EXPECT_EQ(r.json.dump(), errorBody("Add a routing service in Settings › Routing first").dump());
    EXPECT_TRUE(road_->requests.empty());
}

// The kind "here" in the second row is answered as "goTo". The rows share one playback, so each
// reroute starts from whatever the one before it left playing.
TEST_F(PlaceCommandsTest, ARerouteAnswersTheNewRouteLength) {
    playCanal();
    struct Case {
        const char* body;
        const char* kind;
        // None: chosen from the played speed.
        std::optional<route_core::TravelMode> mode;
    };
    const Case cases[] = {
        {R"({"lat":52.3712,"lng":4.8950})", "goTo", std::nullopt},
        {R"({"lat":52.3712,"lng":4.8950,"kind":"here","mode":"car"})", "goTo", route_core::TravelMode::car},
        {R"({"lat":52.3712,"lng":4.8950,"kind":"via","mode":"bike"})", "via", route_core::TravelMode::bike},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Taken before the request, because the reroute replaces the route and the mode is chosen
        // from the speed played until then.
        const auto sample = player().state().sample();
        ASSERT_TRUE(sample.has_value());
        const GeoPoint here = at(sample->lat, sample->lng);
        const bool via = std::string(c.kind) == "via";
        std::vector<GeoPoint> roadPoints = {here, at(52.3712, 4.8950)};
        // A road to the new target is enough for goTo, but via has to lead on to the end of the
        // route being played, so that point is added. It is read afresh because an earlier row may
        // have replaced the route.
        if (via) roadPoints.push_back(player().state().route->points.back());
        road_->answer(testing_support::FakeRoutingProvider::road(roadPoints));

        const auto r = call("POST", "/reroute", Json::parse(c.body));
        ASSERT_EQ(r.status, 200) << r.json.dump();
        // Multiplying by 3.6 turns metres per second into km/h, so 1.5 m/s counts as 5.4 km/h when
        // no mode was given.
        EXPECT_EQ(road_->requests.back().mode, c.mode.value_or(travelModeForSpeed(sample->speed * 3.6)));
        const auto& s = player().state();
        Json expected = Json::object();
        expected["reroute"] = c.kind;
        // Lengths are in metres inside the app and in kilometres in the reply, so 1500 becomes
        // 1.5.
        expected["routeKm"] = route_core::GeoPath(s.route->points).length() / 1000;
        // Added for via alone: comparing the dumps also proves that a goTo reply carries no
        // "rejoinKm".
        if (via) expected["rejoinKm"] = s.detour->rejoinAtMeters / 1000;
        EXPECT_EQ(r.json.dump(), expected.dump());
    }

    // A routing failure passes its own message on to the client, unlike a failed search with its
    // fixed text.
    road_->answer(route_core::RoutingException("No road found", route_core::RoutingFailure::noRoad));
    const auto failed = call("POST", "/reroute", Json::parse(R"({"lat":52.3712,"lng":4.8950})"));
    EXPECT_EQ(failed.status, 502);
    EXPECT_EQ(failed.json.dump(), errorBody("No road found").dump());
}

}  // namespace
}  // namespace vepra::automation_test
