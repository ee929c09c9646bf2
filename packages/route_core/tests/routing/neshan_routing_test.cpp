/*
 * Checks the Neshan client against a local fake HTTP server, from the request it sends to the
 * RoutingResult or RoutingException it gives back. Most tests first set the server's answer, then
 * build a client on the fixture's network manager, run the task from route() and look at the
 * recorded requests. A client starts on the endpoint with traffic and moves to the no-traffic one
 * after a 485 reply, and it remembers that move, so the order of calls on one client matters.
 * Reply reading is also tested alone through the static parse(), with no server involved.
 */
#include "route_core/foundation_names.h"
#include "route_core/routing/neshan_routing.h"

#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/geo_points.h"
#include "testing/routing_expect.h"
#include "testing/run_task.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace route_core;
using namespace std::chrono_literals;
using namespace testing_support;

namespace {

// Gives n points one degree of latitude apart: n = 3 gives latitudes 35.5, 36.5 and 37.5 at
// longitude 51.25, and n = 0 gives an empty list. The tests that use it depend on the number of
// stops, not on where they lie.
std::vector<GeoPoint> neshanLine(size_t n) {
    std::vector<GeoPoint> points;
    for (size_t i = 0; i < n; ++i) points.push_back(at(35.5 + static_cast<double>(i), 51.25));
    return points;
}

// One text for several causes: statuses 400 and 470, a body that names NoRouteFound, an empty
// routes array and a route of zero length all end in it.
const QString kNoRoad = "Neshan found no road between them. Neshan routes inside Iran only.";
const QString kBadReply = "Neshan sent a reply the app can't read";

// One leg of 1500 m and 240.5 s with two steps. The steps hold four points between them, but the
// first ends where the second starts, so a correct reader returns three.
QByteArray tehranRoute() {
    return neshanRoute({{1500, 240.5, {{{35.7, 51.4}, {35.71, 51.41}}, {{35.71, 51.41}, {35.72, 51.42}}}}});
}

class NeshanRoutingTest : public ::testing::Test {
protected:
    // The getter handed to each client works through this manager, so the manager has to outlive
    // every client and every task still running.
    std::unique_ptr<QNetworkAccessManager> network = makeNetworkAccessManager();
    FakeHttpServer server;

    // The key goes in as given, spaces included, so that trimming is left to the class under test.
    // Only the endpoint with traffic is passed; the client derives the no-traffic one from it,
    // which is why both kinds of request reach the same fake server.
    std::shared_ptr<NeshanRouting> client(const QString& key, std::chrono::milliseconds timeout = kRoutingTimeout) {
        return std::make_shared<NeshanRouting>(key, httpGetThrough(*network), server.url("/v4/direction"), timeout);
    }
};

TEST_F(NeshanRoutingTest, DefaultEndpointsAreTheDirectionsApiOverHttps) {
    // A null getter is enough here because the test only reads the endpoints and never asks for a
    // route.
    NeshanRouting n("k", nullptr);
    EXPECT_EQ(n.endpoint().scheme(), "https");
    EXPECT_EQ(n.endpoint().path(), "/v4/direction");
    EXPECT_EQ(n.noTrafficEndpoint().path(), "/v4/direction/no-traffic");
}

TEST_F(NeshanRoutingTest, SendsTheKeyInAHeaderAndTheStopsInTheQuery) {
    server.answer(FakeReply::json(200, tehranRoute()));
    // The spaces around the key must be gone by the time it is sent; the header check below
    // expects the bare key.
    auto neshan = client("  service.abc123  ");
    const RoutingResult r =
        runTask(neshan->route({at(35.7, 51.4), at(35.75, 51.45), at(35.8, 51.5), at(36, 52)}, TravelMode::bike));
    const auto& req = server.last();
    EXPECT_EQ(req.path, "/v4/direction");
    // The list is compared in order, so moving a parameter in the query breaks this check even if
    // the values stay right.
    EXPECT_EQ(req.queryNames(), (QStringList{"type", "origin", "destination", "waypoints"}));
    EXPECT_EQ(req.queryValue("type"), "motorcycle");
    EXPECT_EQ(req.queryValue("origin"), "35.7,51.4");
    // Whole numbers keep one decimal: at(36, 52) is written as 36.0,52.0. Latitude comes first.
    EXPECT_EQ(req.queryValue("destination"), "36.0,52.0");
    // The first stop is the origin and the last the destination, so of four stops only the middle
    // two are waypoints, in travel order with a bar between them.
    EXPECT_EQ(req.queryValue("waypoints"), "35.75,51.45|35.8,51.5");
    EXPECT_EQ(req.header("api-key"), "service.abc123");
    EXPECT_EQ(req.header("accept"), "application/json");
    // The key may travel in the header only. In the request target it could end up in logs along
    // with the URL.
    EXPECT_FALSE(req.target.contains("abc123"));

    // Two steps share their joining point: it appears once.
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.points[1], at(35.71, 51.41));
    EXPECT_DOUBLE_EQ(r.distanceMeters, 1500);
    // Seconds become whole milliseconds: 240.5 s is 240500 ms.
    EXPECT_EQ(r.duration, 240500ms);

    // Walking has no type of its own and is sent as car. With just two stops the waypoints
    // parameter is left out altogether, not sent empty.
    for (auto [mode, type] : {std::pair{TravelMode::car, "car"}, std::pair{TravelMode::foot, "car"}}) {
        runTask(neshan->route(neshanLine(2), mode));
        EXPECT_EQ(server.last().queryValue("type"), type);
        EXPECT_FALSE(server.last().queryValue("waypoints").has_value());
    }
}

TEST_F(NeshanRoutingTest, FirstRefusalOfTrafficSwitchesForGoodWithOneExtraRequest) {
    // The answer depends on the path alone, so the traffic endpoint refuses however often it is
    // asked and the no-traffic one always delivers.
    server.setHandler([](const RecordedRequest& req) {
        return req.path == "/v4/direction" ? FakeReply::json(485, neshanError(485, "Api Key Type Error"))
                                           : FakeReply::json(200, tehranRoute());
    });
    auto neshan = client("k");
    runTask(neshan->route(neshanLine(2), TravelMode::bike));
    // One call to route() made two requests, and the caller saw only the successful result.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].path, "/v4/direction");
    EXPECT_EQ(server.requests()[0].queryValue("type"), "motorcycle");
    EXPECT_EQ(server.requests()[1].path, "/v4/direction/no-traffic");
    // The same bike trip went out as motorcycle at first; the no-traffic request sends car
    // instead.
    EXPECT_EQ(server.requests()[1].queryValue("type"), "car");
    EXPECT_EQ(server.requests()[1].header("api-key"), "k");
    EXPECT_TRUE(neshan->usesNoTraffic());

    // The switch is kept in the client, so this trip goes straight to the no-traffic endpoint:
    // three requests in total, where a client that forgot would have made four.
    runTask(neshan->route(neshanLine(3), TravelMode::bike));
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[2].path, "/v4/direction/no-traffic");
    EXPECT_EQ(server.requests()[2].queryValue("type"), "car");

    // A refusal from the no-traffic endpoint is final.
    server.answer(FakeReply::json(485, neshanError(485, "Api Key Type Error")));
    // The number 485 picks the message, not the text beside it: the same text under 483 gives the
    // message about a key that is not a Services key.
    expectRoutingFailure([&] { return neshan->route(neshanLine(2), TravelMode::car); },
                         "This Neshan key may not use Directions", RoutingFailure::badKey);
    // Three requests came before and this call adds exactly one, so the refusal was not tried
    // again.
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(NeshanRoutingTest, OverlappingRequestsEachRetryTheirOwnRefusal) {
    server.setHandler([](const RecordedRequest& req) {
        return req.path == "/v4/direction" ? FakeReply::json(485, neshanError(485, "Api Key Type Error"))
                                           : FakeReply::json(200, tehranRoute());
    });
    auto neshan = client("k");
    // Both tasks exist before either is waited for, so both can be refused by the traffic
    // endpoint. The second must retry even if the first has already switched the shared client;
    // otherwise its caller would get the 485 as a failure.
    auto first = neshan->route(neshanLine(2), TravelMode::car);
    auto second = neshan->route(neshanLine(2), TravelMode::car);
    EXPECT_EQ(runTask(std::move(first)).points.size(), 3u);
    EXPECT_EQ(runTask(std::move(second)).points.size(), 3u);
    // Two requests for each trip, one refused and one answered.
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(NeshanRoutingTest, RefusesBeforeAnyRequest) {
    struct Case {
        QString key;
        size_t points;
        QString message;
        RoutingFailure failure;
    };
    // The first two cases break two rules at once and still report the missing key, so the key is
    // checked before the number of stops. A key of spaces counts as none.
    const Case cases[] = {
        {"", 1, "Add a Neshan key in Settings › Routing first", RoutingFailure::noKey},
        {"  ", 12, "Add a Neshan key in Settings › Routing first", RoutingFailure::noKey},
        {"k", 0, "A route needs a start and a destination", RoutingFailure::needStartAndDestination},
        {"k", 1, "A route needs a start and a destination", RoutingFailure::needStartAndDestination},
        {"k", 11, "Neshan takes at most 10 stops here", RoutingFailure::tooManyStops},
    };
    for (const Case& c : cases) {
        auto neshan = client(c.key);
        expectRoutingFailure([&] { return neshan->route(neshanLine(c.points), TravelMode::car); }, c.message,
                             c.failure);
    }
    // Covers the whole loop: not one of the refused calls reached the server.
    EXPECT_TRUE(server.requests().empty());
    server.answer(FakeReply::json(200, tehranRoute()));
    runTask(client("k")->route(neshanLine(10), TravelMode::car));
    ASSERT_EQ(server.requests().size(), 1u);
    // Ten stops is the highest number accepted. Without origin and destination eight waypoints
    // remain, with seven bars between them.
    EXPECT_EQ(server.last().queryValue("waypoints")->count('|'), 7);
}

TEST_F(NeshanRoutingTest, TurnsEveryRefusalIntoItsFailure) {
    struct Case {
        int status;
        QByteArray body;
        QString message;
        RoutingFailure failure;
    };
    // A body that names NoRouteFound, in its code or within its status text, wins over the HTTP
    // status: 480 normally means a bad key, but with such a body it means no road. On 200, an
    // empty routes array is a valid answer without a road, while a missing routes member, one that
    // is not an array, or an entry that is not an object makes the reply unreadable. A 503 with an
    // empty body still gets a message from its number.
    const Case cases[] = {
        {400, neshanError(400, "Bad Request"), kNoRoad, RoutingFailure::noRoad},
        {470, neshanError(470, "CoordinateParseError"), kNoRoad, RoutingFailure::noRoad},
        {480, neshanError(480, "Key not found"), "Neshan refused the app key", RoutingFailure::badKey},
        {481, neshanError(481, "Limit Exceeded"), "Neshan says the request quota is used up", RoutingFailure::quota},
        {482, neshanError(482, "Rate Limit Exceeded"), "Too many Neshan requests a minute, try again shortly",
         RoutingFailure::rateLimit},
        {483, neshanError(483, "Api Key Type Error"), "This Neshan key is not a Services key", RoutingFailure::badKey},
        {484, neshanError(484, "Api Whitelist Error"), "This Neshan key is limited to other apps or addresses",
         RoutingFailure::badKey},
        {485, neshanError(485, "Api Service List Error"), "This Neshan key may not use Directions",
         RoutingFailure::badKey},
        {500, neshanError(500, "Generic Error"), "Neshan answered 500", RoutingFailure::other},
        {503, "", "Neshan answered 503", RoutingFailure::other},
        {422, "{\"code\":\"NoRouteFound\",\"status\":\"ERROR\"}", kNoRoad, RoutingFailure::noRoad},
        {480, "{\"code\":null,\"status\":\"ERR_NoRouteFound\"}", kNoRoad, RoutingFailure::noRoad},
        {200, "{\"routes\":[]}", kNoRoad, RoutingFailure::noRoad},
        {200, "{}", kBadReply, RoutingFailure::badReply},
        {200, "[]", kBadReply, RoutingFailure::badReply},
        {200, "not json", kBadReply, RoutingFailure::badReply},
        {200, "{\"routes\":{}}", kBadReply, RoutingFailure::badReply},
        {200, "{\"routes\":[5]}", kBadReply, RoutingFailure::badReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body.toStdString());
        // Drops the requests of the case before, so that the count below belongs to this case
        // alone.
        server.clear();
        server.answer(FakeReply::json(c.status, c.body));
        // A new client for each case, because the one that meets 485 stays switched to the
        // no-traffic endpoint afterwards.
        auto neshan = client("k");
        expectRoutingFailure([&] { return neshan->route(neshanLine(2), TravelMode::car); }, c.message, c.failure);
        // Only 485 leads to a second request. The server gives the same answer on both paths, so
        // the retry is refused too and that refusal is reported.
        EXPECT_EQ(server.requests().size(), c.status == 485 ? 2u : 1u);
    }
}

TEST_F(NeshanRoutingTest, ReadsStepsOverviewAndLegSums) {
    const QString step1 = encodePolyline({{35.7, 51.4}, {35.71, 51.41}});
    const QString step2 = encodePolyline({{35.71, 51.41}, {35.72, 51.42}});
    // These points lie far from those of the steps, so a result shows which of the two lines it
    // was read from.
    const QString overview = encodePolyline({{1, 2}, {3, 4}, {5, 6}});
    auto body = [&](const QString& legs) {
        return QString("{\"routes\":[{\"overview_polyline\":{\"points\":\"%1\"},\"legs\":[%2]}]}").arg(overview, legs);
    };
    // Two legs; the second lacks a duration and adds to neither sum.
    const RoutingResult two = NeshanRouting::parse(
        200,
        body(QString("{\"distance\":{\"value\":100},\"duration\":{\"value\":10.0004},\"steps\":[{\"polyline\":\"%1\"},"
                     "{\"polyline\":5}]},{\"distance\":{\"value\":900},\"steps\":[{\"polyline\":\"%2\"}]}")
                 .arg(step1, step2)));
    // The 900 m of the second leg are left out because its duration is missing; the two sums must
    // cover the same legs.
    EXPECT_DOUBLE_EQ(two.distanceMeters, 100);
    // 10.0004 s is 10000.4 ms, rounded to 10000.
    EXPECT_EQ(two.duration, 10000ms);
    // The second leg still gives its line. The step whose polyline is a number is skipped, and the
    // joining point of the other two is kept once.
    EXPECT_EQ(two.points.size(), 3u);

    // No usable step line: the overview line is read.
    const RoutingResult fromOverview = NeshanRouting::parse(
        200, body("{\"distance\":{\"value\":50},\"duration\":{\"value\":5},\"steps\":[{\"polyline\":\"@@@@@\"},{}]}"));
    ASSERT_EQ(fromOverview.points.size(), 3u);
    EXPECT_EQ(fromOverview.points[2], at(5, 6));

    // A line without distance is no road.
    try {
        NeshanRouting::parse(200, body(QString("{\"distance\":{\"value\":0},\"duration\":{\"value\":5},"
                                               "\"steps\":[{\"polyline\":\"%1\"}]}")
                                           .arg(step1)));
        ADD_FAILURE() << "no failure";
    } catch (const RoutingException& e) {
        EXPECT_EQ(e.message(), kNoRoad);
        EXPECT_EQ(e.failure(), RoutingFailure::noRoad);
    }
}

TEST_F(NeshanRoutingTest, TransportFailuresBecomeTimeoutAndOffline) {
    // The server takes the request and never replies. The 200 ms limit keeps the wait short and
    // must end as timeout, not as offline.
    server.answer(FakeReply::of(FakeReply::Mode::silent));
    auto slow = client("k", 200ms);
    expectRoutingFailure([&] { return slow->route(neshanLine(2), TravelMode::car); }, "Neshan did not answer in time",
                         RoutingFailure::timeout);

    QUrl refused = server.url("/v4/direction");
    // Nothing listens on this port, so the connection itself fails and there is no HTTP status to
    // go by.
    refused.setPort(FakeHttpServer::closedPort());
    NeshanRouting gone("k", httpGetThrough(*network), refused);
    expectRoutingFailure([&] { return gone.route(neshanLine(2), TravelMode::car); }, "No connection to Neshan",
                         RoutingFailure::offline);

    // The body breaks off on the way. This must count as a lost connection, not as a reply the app
    // can't read.
    server.answer(FakeReply::of(FakeReply::Mode::cutBody, tehranRoute()));
    expectRoutingFailure([&] { return client("k")->route(neshanLine(2), TravelMode::car); }, "No connection to Neshan",
                         RoutingFailure::offline);

    // The retry without traffic shares the time-out handling.
    server.answerInTurn({FakeReply::json(485, neshanError(485, "x")), FakeReply::of(FakeReply::Mode::silent)});
    // The 485 sends the client to the no-traffic endpoint, and the silence meets it there.
    auto switching = client("k", 200ms);
    expectRoutingFailure([&] { return switching->route(neshanLine(2), TravelMode::car); },
                         "Neshan did not answer in time", RoutingFailure::timeout);
}

}  // namespace
