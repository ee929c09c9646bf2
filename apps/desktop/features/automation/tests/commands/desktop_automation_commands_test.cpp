// Every command of the control interface over real loopback HTTP, against the fake
// pymobiledevice3 and adb and a library in a temporary support folder.
#include "features/automation/tests/automation_fixture.h"

#include "foundation/core/json.h"
#include "route_core/timeline/speed_profile.h"

#include <QUrl>

namespace vepra::automation_test {
namespace {

using foundation::Json;
using testing_support::runTask;
using testing_support::waitUntil;

// The same id is spelled out in the usbmux list of SetUp and in the expected /devices answer, so
// the three have to change together.
const QString kUdid = QStringLiteral("00008030-001A2B3C4D5E802E");

// Writes a one-segment GPX track. The name goes in as it is, without XML escaping, so it must not
// contain characters such as & or <. Coordinates get six decimals: 52.37 becomes 52.370000.
QByteArray gpxTrack(const QString& name, const std::vector<std::pair<double, double>>& points) {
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

// Adds the world that the commands act on: an iPhone that is ready, an Android phone that lacks
// the app, and two imported routes. Many expected answers below depend on exactly this setup.
class CommandsTest : public AutomationFixture {
protected:
    void SetUp() override {
        AutomationFixture::SetUp();
        // The fake tools get their answers before the devices provider is first read, so even the
        // first scan finds both phones.
        tools_.setUsbmuxList(R"([{"UniqueDeviceID": "00008030-001A2B3C4D5E802E", "DeviceName": "Test iPhone",
                                 "ProductVersion": "16.7.2", "ConnectionType": "USB"}])");
        // The model field supplies the name that the answers use: Galaxy_A52 is shown as "Galaxy
        // A52".
        tools_.setAdbDevices({"R58N123                device usb:1-1 product:a52 model:Galaxy_A52 transport_id:3"});
        tools_.setOption("adb.release.R58N123", "13");
        // Another package is installed but not the app, which makes this phone appMissing and not
        // ready. The 409 cases that name it rely on this.
        tools_.setAdbPackages("R58N123", {"com.android.chrome"});
        // The three points lie 0.0009 degrees of latitude apart, about 100 m each, so the route is
        // roughly 200 m long. It is imported before harbour_, and since the newest import is
        // listed first, /routes returns harbour_ ahead of it.
        canal_ = importRoute("canal.gpx", gpxTrack("Canal walk", {{52.37, 4.89}, {52.3709, 4.89}, {52.3718, 4.89}}));
        harbour_ = importRoute("harbour.gpx", gpxTrack("Harbour loop", {{52.38, 4.90}, {52.381, 4.901}}));
        // The first scan has landed, so each refresh below scans afresh.
        ASSERT_TRUE(waitUntil([&] { return container_->read(devicesProvider).state().hasValue(); }));
        enable(true);
    }

    route_core::SavedRoute importRoute(const QString& file, const QByteArray& gpx) {
        return runTask(container_->read(routesProvider).importBytes(file, gpx));
    }

    // Waits until the player is playing, with its tool started.
    void waitPlaying() {
        // A timeout fails the test but returns only from this helper, so the caller's next lines
        // still run.
        ASSERT_TRUE(waitUntil([&] { return player().state().status == DesktopPlaybackStatus::playing; }));
    }

    QString errorOf(const foundation::ControlCallResult& r) {
        // An object without an "error" key gives an empty string instead of throwing, so a wrong
        // answer shows up as a plain mismatch.
        return foundation::fromStdString(r.json.value("error", std::string()));
    }

    route_core::SavedRoute canal_;
    route_core::SavedRoute harbour_;
};

// One request with the exact answer it must get. A null body sends no body at all, which differs
// from sending the JSON value null.
struct Refusal {
    const char* what;
    const char* method;
    const char* path;
    const char* body;  // JSON text, or null for none
    int status;
    QString error;
};

TEST_F(CommandsTest, RefusalsAnswerTheirStatusAndExactText) {
    // The cases share one server and one player, so the idle cases hold only because no earlier
    // row starts a play. Some rows fix details that are easy to lose: /play trims the route name
    // in its error ("  Nowhere " is reported as "Nowhere") while /detour keeps it as sent
    // ("Nowhere "). /detour also checks its input before it looks at the player: "leave":"later"
    // gets 400 although nothing is playing, and only the well-formed last row gets 409.
    const Refusal cases[] = {
        {"unknown path", "GET", "/nothing", nullptr, 404, "Unknown command GET /nothing"},
        {"GET of a POST path", "GET", "/play", nullptr, 404, "Unknown command GET /play"},
        {"GET /seek", "GET", "/seek", nullptr, 404, "Unknown command GET /seek"},
        {"POST of a GET path", "POST", "/state", nullptr, 404, "Unknown command POST /state"},
        {"trailing slash", "GET", "/state/", nullptr, 404, "Unknown command GET /state/"},
        {"letter case", "GET", "/State", nullptr, 404, "Unknown command GET /State"},
        {"other method", "DELETE", "/stop", nullptr, 404, "Unknown command DELETE /stop"},
        {"seek", "POST", "/seek", nullptr, 501,
         "/seek is not available for iPhone playback yet; add scenarios before /play in the app"},
        {"scenario", "POST", "/scenario", R"({"kind":"jitter"})", 501,
         "/scenario is not available for iPhone playback yet; add scenarios before /play in the app"},
        {"play without route", "POST", "/play", nullptr, 400, R"(Give "route": a name or id)"},
        {"play with a blank route", "POST", "/play", R"({"route":"   "})", 400, R"(Give "route": a name or id)"},
        {"play with a null route", "POST", "/play", R"({"route":null})", 400, R"(Give "route": a name or id)"},
        {"play an unknown route", "POST", "/play", R"({"route":"  Nowhere "})", 404, R"(No route named "Nowhere")"},
        {"play on an unknown phone", "POST", "/play", R"({"route":"canal walk","device":"Nokia"})", 409,
         "No ready phone. Check the Devices page"},
        {"play on a phone without the app", "POST", "/play", R"({"route":"Canal walk","device":"R58N123"})", 409,
         "Galaxy A52: Vepra app not installed"},
        {"play on a phone named in another case", "POST", "/play", R"({"route":"Canal walk","device":"galaxy a52"})",
         409, "Galaxy A52: Vepra app not installed"},
        {"speed 0", "POST", "/play", R"({"route":"Canal walk","speed":0})", 400, "speed: 1 to 300 km/h"},
        {"speed 300.5", "POST", "/play", R"({"route":"Canal walk","speed":300.5})", 400, "speed: 1 to 300 km/h"},
        {"negative speed text", "POST", "/play", R"({"route":"Canal walk","speed":" -4 "})", 400,
         "speed: 1 to 300 km/h"},
        {"repeat unknown", "POST", "/play", R"({"route":"Canal walk","repeat":"twice"})", 400,
         "repeat: once, loop or pingPong"},
        {"repeat a number", "POST", "/play", R"({"route":"Canal walk","repeat":3})", 400,
         "repeat: once, loop or pingPong"},
        {"detour a number", "POST", "/play", R"({"route":"Canal walk","detour":7})", 400,
         R"(detour: a route name or {"points": [[lat, lng], ...]})"},
        {"detour an unknown route", "POST", "/play", R"({"route":"Canal walk","detour":"Nowhere"})", 404,
         R"(No route named "Nowhere" to detour on)"},
        {"detour of one point", "POST", "/play", R"({"route":"Canal walk","detour":{"points":[[52.37,4.89]]}})", 400,
         R"(detour: A detour needs "points": [[lat, lng], ...])"},
        {"pause while idle", "POST", "/pause", nullptr, 409, "Nothing is playing"},
        {"resume while idle", "POST", "/resume", nullptr, 409, "Nothing is paused"},
        {"detour without a source", "POST", "/detour", R"({"leave":"now"})", 400, R"(Give "route" or "points")"},
        {"detour with a null route", "POST", "/detour", R"({"route":null})", 400, R"(Give "route" or "points")"},
        {"detour on an unknown route", "POST", "/detour", R"({"route":"Nowhere "})", 404,
         R"(No route named "Nowhere " to detour on)"},
        {"detour with bad points", "POST", "/detour", R"({"points":[[95,4.89],[52.37,4.9]]})", 400,
         "detour: Not a [lat, lng] point: [95, 4.89]"},
        {"detour of a list", "POST", "/detour", R"({"route":[1,2]})", 400,
         R"(detour: a route name or {"points": [[lat, lng], ...]})"},
        {"detour leaving later", "POST", "/detour", R"({"route":"Harbour loop","leave":"later"})", 400,
         "leave: now or start"},
        {"detour leaving in capitals", "POST", "/detour", R"({"route":"Harbour loop","leave":"NOW"})", 400,
         "leave: now or start"},
        {"detour while idle", "POST", "/detour", R"({"route":"Harbour loop"})", 409, "Nothing is playing"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = call(c.method, c.path, c.body ? std::optional<Json>(Json::parse(c.body)) : std::nullopt);
        EXPECT_EQ(result.status, c.status);
        Json expected = Json::object();
        expected["error"] = foundation::toStdString(c.error);
        // Comparing the whole text also rules out extra keys beside "error".
        EXPECT_EQ(result.json.dump(), expected.dump());
    }
    // Unreadable detour objects are reported, nothing else.
    EXPECT_EQ(errors_.reports().size(), 2) << errors_.reports().join("\n").toStdString();
    // The two reports belong to the detour of one point sent to /play and the latitude of 95 sent
    // to /detour. A detour of the wrong type, such as 7 or [1,2], is refused without a report.
    for (const QString& r : errors_.reports()) EXPECT_TRUE(r.startsWith("automation: ")) << r.toStdString();
    EXPECT_EQ(player().state().status, DesktopPlaybackStatus::idle);
    EXPECT_EQ(tools_.playCount(), 0);
}

TEST_F(CommandsTest, StateWhileIdleHasEveryKeyInOrder) {
    const auto result = call("GET", "/state");
    EXPECT_EQ(result.status, 200);
    // The comparison is on text, so it fixes the form of the numbers as well as the key order:
    // elapsedSeconds is a floating-point 0.0, while progress and durationSeconds print as a plain
    // 0. Changing the type of one of them fails here.
    EXPECT_EQ(result.json.dump(),
              R"({"status":"idle","route":null,"device":null,"deviceId":null,"progress":0,"elapsedSeconds":0.0,)"
              R"("durationSeconds":0,"lat":null,"lng":null,"bearing":null,"speedKmh":null,"error":null,"place":null})");
}

TEST_F(CommandsTest, RoutesAndDevicesAreListedInListOrder) {
    const auto routes = call("GET", "/routes");
    EXPECT_EQ(routes.status, 200);
    Json expected = Json::object();
    expected["routes"] = Json::array();
    // Newest import first: harbour_ was imported after canal_.
    for (const auto& r : {harbour_, canal_}) {
        Json item = Json::object();
        item["id"] = foundation::toStdString(r.id);
        item["name"] = foundation::toStdString(r.name);
        // The dump prints a floating-point number with enough digits to tell it from its
        // neighbours, so the server has to reach the kilometres by a calculation that gives the
        // same result, down to the last digit.
        item["distanceKm"] = r.distanceMeters / 1000;
        item["format"] = "GPX";
        item["stops"] = 0;
        expected["routes"].push_back(item);
    }
    EXPECT_EQ(routes.json.dump(), expected.dump());
    EXPECT_GT(canal_.distanceMeters, 150);

    // Forgets the calls made by the scan in SetUp, which would otherwise satisfy the check for a
    // fresh "list" call below.
    tools_.clearCalls();
    const auto devices = call("GET", "/devices");
    EXPECT_EQ(devices.status, 200);
    EXPECT_EQ(devices.json.dump(),
              R"({"devices":[{"id":"00008030-001A2B3C4D5E802E","name":"Test iPhone","platform":"ios","os":"16.7.2",)"
              R"("connection":"USB","state":"ready","ready":true},{"id":"R58N123","name":"Galaxy A52",)"
              R"("platform":"android","os":"13","connection":"adb","state":"appMissing","ready":false}]})");
    // The list was scanned afresh for the request.
    bool listed = false;
    // On a QStringList, contains looks for a whole argument equal to "list", not for one that has
    // it as a part.
    for (const QStringList& c : tools_.calls("pymobiledevice3")) listed = listed || c.contains("list");
    EXPECT_TRUE(listed);

    // A phone that left is gone from the next answer.
    tools_.setAdbDevices({});
    const auto after = call("GET", "/devices");
    EXPECT_EQ(after.json["devices"].size(), 1u);
}

TEST_F(CommandsTest, PlayStoresTheSettingsSelectsAndPlaysThenPauseResumeStop) {
    const auto played =
        call("POST", "/play", Json::parse(R"({"route":"CANAL WALK","speed":"45","repeat":"PINGPONG"})"));
    EXPECT_EQ(played.status, 200) << played.json.dump();
    Json expected = Json::object();
    expected["playing"] = "Canal walk";
    expected["routeId"] = foundation::toStdString(canal_.id);
    expected["device"] = "Test iPhone";
    EXPECT_EQ(played.json.dump(), expected.dump());
    waitPlaying();

    EXPECT_EQ(container_->read(selectedRouteProvider).state(), canal_.id);
    EXPECT_EQ(container_->read(selectedDeviceProvider).state(), kUdid);
    EXPECT_EQ(settings().state().speed, route_core::SpeedProfile::custom(45));
    EXPECT_EQ(settings().state().speed.label, "Custom");
    EXPECT_EQ(settings().state().repeat, route_core::PlaybackRepeat::pingPong);
    ASSERT_TRUE(waitUntil([&] { return tools_.playCount() == 1; }));

    const auto state = call("GET", "/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_EQ(state.json["status"], "playing");
    EXPECT_EQ(state.json["route"], "Canal walk");
    EXPECT_EQ(state.json["device"], "Test iPhone");
    EXPECT_EQ(state.json["deviceId"], foundation::toStdString(kUdid));
    // The fake clock moves only when a test advances it, and nothing does so between the request
    // and these reads. The player's sample is therefore still the one the answer was made from,
    // and the values can be compared exactly.
    const auto& s = player().state();
    ASSERT_TRUE(s.sample().has_value());
    EXPECT_EQ(state.json["lat"], s.sample()->lat);
    EXPECT_EQ(state.json["lng"], s.sample()->lng);
    EXPECT_EQ(state.json["bearing"], s.sample()->bearing);
    // The sample's speed is in metres per second: 12.5 times 3.6 gives 45 km/h.
    EXPECT_EQ(state.json["speedKmh"], s.sample()->speed * 3.6);
    // The inner division is a whole-number one that cuts microseconds down to milliseconds, and
    // the outer one turns those into seconds: 16012345 becomes 16012 and then 16.012. Dividing by
    // a million in one go would keep digits that the answer does not have.
    EXPECT_EQ(state.json["durationSeconds"], static_cast<double>(s.timeline->cycleDuration().count() / 1000) / 1000);
    EXPECT_TRUE(state.json["error"].is_null());

    // One command with its answer and the player's status afterwards. The rows form a sequence,
    // each starting from the status the row before left, so they cannot be reordered freely. A 409
    // must leave the status alone, and a second /stop is answered like the first.
    struct Step {
        const char* path;
        int status;
        const char* body;
        DesktopPlaybackStatus after;
    };
    const Step steps[] = {
        {"/resume", 409, R"({"error":"Nothing is paused"})", DesktopPlaybackStatus::playing},
        {"/pause", 200, R"({"status":"paused"})", DesktopPlaybackStatus::paused},
        {"/pause", 409, R"({"error":"Nothing is playing"})", DesktopPlaybackStatus::paused},
        {"/resume", 200, R"({"status":"playing"})", DesktopPlaybackStatus::playing},
        {"/stop", 200, R"({"status":"idle"})", DesktopPlaybackStatus::idle},
        {"/stop", 200, R"({"status":"idle"})", DesktopPlaybackStatus::idle},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        const auto r = call("POST", step.path);
        EXPECT_EQ(r.status, step.status);
        EXPECT_EQ(r.json.dump(), std::string(step.body));
        EXPECT_EQ(player().state().status, step.after);
    }
}

// pymobiledevice3 logs the failures it knows as ERROR records and still exits 0.
TEST_F(CommandsTest, PlayAnswersTheErrorOfAToolThatLogsItAndExitsZero) {
    // Fixes what the fake tool prints when it is asked to play on this phone; the mount further
    // down has an answer of its own.
    tools_.respond("pymobiledevice3", "play-" + kUdid, "",
                   testing_support::FakeTools::pmd3ErrorRecord("Device is not connected"));
    // The loop is what makes this case hard: a tool that exits 0 looks like a finished round,
    // after which a looping run would start the next one.
    const auto played = call("POST", "/play", Json::parse(R"({"route":"Canal walk","repeat":"loop"})"));
    EXPECT_EQ(played.status, 502) << played.json.dump();
    EXPECT_EQ(errorOf(played), "Device is not connected");
    EXPECT_EQ(player().state().status, DesktopPlaybackStatus::error);
    // Thirty steps of one second give the player time to start another round, should it have taken
    // the failure for a normal end.
    for (int i = 0; i < 30; ++i) scheduler_.advance(std::chrono::seconds(1));
    EXPECT_EQ(tools_.playCount(), 1) << "the loop started the failing tool again";

    // A mount that fails answers the same way, before anything plays.
    tools_.respond("pymobiledevice3", "mount-" + kUdid, "",
                   testing_support::FakeTools::pmd3ErrorRecord("Unable to find the correct DeveloperDiskImage"));
    const auto again = call("POST", "/play", Json::parse(R"({"route":"Canal walk"})"));
    EXPECT_EQ(again.status, 502);
    EXPECT_EQ(errorOf(again), "Unable to find the correct DeveloperDiskImage");
    EXPECT_EQ(tools_.playCount(), 1);
}

TEST_F(CommandsTest, TheBodyWinsOverTheQueryAndIdsWinOverNames) {
    // A route named like another's id: the id finds the other.
    const auto named = importRoute("named.gpx", gpxTrack(harbour_.id, {{52.39, 4.91}, {52.391, 4.912}}));
    // The space has to be encoded for the URL, giving Harbour%20loop. The query and the body name
    // different routes, so the answer shows which of them was used.
    const QString query = QStringLiteral("/play?route=") + QString::fromLatin1(QUrl::toPercentEncoding("Harbour loop"));
    auto r = call("POST", query, Json::parse(R"({"route":"Canal walk"})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json["playing"], "Canal walk");

    // The id goes into the URL without encoding, unlike the name above, so it must consist of
    // characters that a query can hold as they are. No body is sent, which leaves the query as the
    // only source of the route.
    r = call("POST", QStringLiteral("/play?route=") + harbour_.id);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json["routeId"], foundation::toStdString(harbour_.id));
    // Guards the setup: if both routes had the same id, the check above could not tell them apart.
    EXPECT_NE(named.id, harbour_.id);

    // Of two routes with the same name the newest import plays.
    const auto newer = importRoute("canal2.gpx", gpxTrack("Canal walk", {{52.36, 4.88}, {52.361, 4.881}}));
    r = call("POST", "/play", Json::parse(R"({"route":"canal walk"})"));
    EXPECT_EQ(r.json["routeId"], foundation::toStdString(newer.id));
}

TEST_F(CommandsTest, SpeedsAboveZeroUpTo300AreTakenAsCustom) {
    // speed is JSON source that is pasted into the body, so "\"45\"" sends text and "300" sends a
    // number. A kmh above 0 is the speed that must be stored; 0 or -1 means that the setting has
    // to stay as it was.
    struct Case {
        const char* speed;
        int status;
        double kmh;
    };
    const Case cases[] = {{"0.5", 200, 0.5}, {"\"45\"", 200, 45},   {"300", 200, 300}, {"0", 400, 0},
                          {"300.5", 400, 0}, {"\"fast\"", 200, -1}, {"true", 200, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Starts each case from walking speed, so that a value left by the case before cannot pass
        // for this one's result.
        settings().setSpeed(route_core::SpeedProfile::walk());
        const auto r =
            call("POST", "/play", Json::parse(std::string(R"({"route":"Harbour loop","speed":)") + c.speed + "}"));
        EXPECT_EQ(r.status, c.status) << r.json.dump();
        // Speeds that are not numbers are left out; refused ones change nothing.
        const auto expected = c.kmh > 0 ? route_core::SpeedProfile::custom(c.kmh) : route_core::SpeedProfile::walk();
        EXPECT_EQ(settings().state().speed, expected);
    }
}

TEST_F(CommandsTest, ARefusedRepeatKeepsWhatEarlierStepsDid) {
    // Selecting the other route first makes the change to harbour_ visible below. The handler
    // selects the route and stores the speed before it reads the repeat, and a refused repeat
    // undoes neither, though nothing starts to play.
    container_->read(selectedRouteProvider).setState(canal_.id);
    const auto r = call("POST", "/play", Json::parse(R"({"route":"Harbour loop","speed":20,"repeat":"sometimes"})"));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(container_->read(selectedRouteProvider).state(), harbour_.id);
    EXPECT_EQ(settings().state().speed, route_core::SpeedProfile::custom(20));
    EXPECT_EQ(player().state().status, DesktopPlaybackStatus::idle);
    // Stored for the route, as if chosen in the player panel.
    ASSERT_TRUE(waitUntil([&] { return readFile(support_.path() + "/player_settings.json").contains("Custom"); }));
}

TEST_F(CommandsTest, APlannedDetourIsSetByNameOrPointsAndRemovedByNull) {
    auto r = call("POST", "/play", Json::parse(R"({"route":"Canal walk","detour":"Harbour loop"})"));
    EXPECT_EQ(r.status, 200) << r.json.dump();
    // ASSERT instead of EXPECT, because the next lines dereference the detour and must not run
    // when there is none.
    ASSERT_TRUE(settings().state().detour);
    EXPECT_EQ(settings().state().detour->name(), "Harbour loop");
    // These are the two track points of the Harbour loop file.
    EXPECT_EQ(settings().state().detour->points().size(), 2u);

    // Without the key the planned detour stays.
    r = call("POST", "/play", Json::parse(R"({"route":"Canal walk"})"));
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(settings().state().detour);
    EXPECT_EQ(settings().state().detour->name(), "Harbour loop");

    r = call(
        "POST", "/play",
        Json::parse(R"({"route":"Canal walk","detour":{"name":"Side","points":[[52.3702,4.8902],[52.3712,4.8903]]}})"));
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(settings().state().detour);
    EXPECT_EQ(settings().state().detour->name(), "Side");

    // A null is not the same as a missing key: the missing one above kept the detour, and this one
    // clears it. The handler has to ask whether the key is there, not only what it holds.
    r = call("POST", "/play", Json::parse(R"({"route":"Canal walk","detour":null})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(settings().state().detour);
}

TEST_F(CommandsTest, ALiveDetourAnswersWhereItLeavesAndRejoins) {
    ASSERT_EQ(call("POST", "/play", Json::parse(R"({"route":"Canal walk"})")).status, 200);
    waitPlaying();
    // A body for /detour and the name the detour must end up with. Points sent without a name are
    // called "Detour", and "atStart" is taken as well as "start".
    struct Case {
        const char* what;
        const char* body;
        const char* name;
    };
    const Case cases[] = {
        {"points, leaving now", R"({"points":[[52.3703,4.8902],[52.3712,4.8902]],"name":"Bridge"})", "Bridge"},
        {"a route, leaving at its start", R"({"route":"Harbour loop","leave":"start"})", "Harbour loop"},
        {"points, atStart", R"({"points":[[52.3703,4.8902],[52.3712,4.8902]],"leave":"atStart"})", "Detour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = call("POST", "/detour", Json::parse(c.body));
        ASSERT_EQ(r.status, 200) << r.json.dump();
        // Where the detour leaves and rejoins is read from the player instead of being written out
        // here. The test therefore checks that the answer passes the player's figures on in
        // kilometres, 120 m as 0.12, and not the geometry itself. Each case is sent while the
        // detour of the one before is still set, so it also shows that a new detour takes its
        // place.
        const auto& applied = player().state().detour;
        ASSERT_TRUE(applied);
        Json expected = Json::object();
        expected["detour"] = c.name;
        expected["leaveKm"] = applied->leaveAtMeters / 1000;
        expected["rejoinKm"] = applied->rejoinAtMeters / 1000;
        EXPECT_EQ(r.json.dump(), expected.dump());
        EXPECT_EQ(applied->detour->name(), c.name);
    }

    // Ping-pong runs take no live detour; the player says why.
    settings().setRepeat(route_core::PlaybackRepeat::pingPong);
    // The reason is taken from the player, so the check is that the command passes it on word for
    // word, whatever its wording.
    const auto refusal = player().detourRefusal();
    ASSERT_TRUE(refusal.has_value());
    const auto r = call("POST", "/detour", Json::parse(R"({"route":"Harbour loop"})"));
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(foundation::fromStdString(r.json["error"].get<std::string>()), *refusal);
}

TEST_F(CommandsTest, APlayThatFailsAnswersThePlayersError) {
    // The list is read while the tool is there; the play then finds it gone.
    ASSERT_EQ(call("GET", "/devices").status, 200);
    // Removed only after the device list was read, so the phone is still known as ready and the
    // request gets as far as starting the play. That is why the answer is a 502 for a failed tool
    // and not a 409 for a missing phone.
    tools_.remove("pymobiledevice3");
    const auto r = call("POST", "/play", Json::parse(R"({"route":"Canal walk"})"));
    EXPECT_EQ(r.status, 502);
    // Compares the answer with the player's own error, which keeps the wording out of this test.
    // The check comes first because the error is dereferenced below.
    ASSERT_TRUE(player().state().error.has_value());
    Json expected = Json::object();
    expected["error"] = foundation::toStdString(*player().state().error);
    EXPECT_EQ(r.json.dump(), expected.dump());
}

TEST_F(CommandsTest, PlayWithoutADeviceUsesTheActivePhone) {
    // A blank device counts as not given and falls back to the active phone, whereas a blank route
    // is refused with 400.
    const auto r = call("POST", "/play", Json::parse(R"({"route":"Harbour loop","device":"  "})"));
    EXPECT_EQ(r.status, 200) << r.json.dump();
    EXPECT_EQ(r.json["device"], "Test iPhone");

    // With no ready phone at all there is none to use.
    tools_.setUsbmuxList("[]");
    // The refresh is run to its end first, so the iPhone has left the list before the next request
    // looks for a phone.
    runTask(container_->read(devicesProvider).refresh());
    // Clears the selection, so a choice left over from the first play has no part in the outcome.
    container_->read(selectedDeviceProvider).select(std::nullopt);
    const auto none = call("POST", "/play", Json::parse(R"({"route":"Harbour loop"})"));
    EXPECT_EQ(none.status, 409);
    // The Android phone is still attached, but it lacks the app and is passed over when no device
    // is named, which gives this general message. Naming it in the request would give the one
    // about the app that is not installed.
    EXPECT_EQ(none.json.dump(), R"({"error":"No ready phone. Check the Devices page"})");
}

}  // namespace
}  // namespace vepra::automation_test
