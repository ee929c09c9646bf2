/*
 * Checks the GraphHopper routing client against a local fake HTTP server. A successful call is
 * followed from the query it sends to the distance, duration and points it returns. The other
 * tests go through the ways a call can fail: refusals before any request, error statuses, replies
 * that can't be read and broken connections. Each failure is compared by its exact message and its
 * RoutingFailure value, and two tests use this to show that the key stays out of the text.
 */
#include "route_core/foundation_names.h"
#include "route_core/routing/graphhopper_routing.h"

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

// Consecutive points lie 0.001 degrees of latitude apart, about 111 m. Zero gives an empty list,
// which the refusal test needs.
std::vector<GeoPoint> line(size_t n) {
    std::vector<GeoPoint> points;
    for (size_t i = 0; i < n; ++i) points.push_back(at(35.7 + 0.001 * static_cast<double>(i), 51.4));
    return points;
}

class GraphHopperRoutingTest : public ::testing::Test {
protected:
    std::unique_ptr<QNetworkAccessManager> network = makeNetworkAccessManager();
    FakeHttpServer server;

    // The key is handed on as given, spaces included, so that tests can see the client trim it.
    GraphHopperRouting client(const QString& key, std::chrono::milliseconds timeout = kRoutingTimeout) {
        return GraphHopperRouting(key, httpGetThrough(*network), server.url("/api/1/route"), timeout);
    }
};

TEST_F(GraphHopperRoutingTest, DefaultEndpointIsTheRouteApiOverHttps) {
    // The other tests replace the address with the fake server's, so the built-in one is checked
    // only here.
    const QUrl url = GraphHopperRouting::defaultEndpoint();
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.path(), "/api/1/route");
}

TEST_F(GraphHopperRoutingTest, SendsPointsInOrderThenTheOptionsAndTheTrimmedKey) {
    server.answer(FakeReply::json(200, graphHopperRoute({{1, 2}, {1.5, 2.5}, {3, 4}}, 2500.25, 123456.6)));
    auto gh = client("  key-123 ");
    const RoutingResult r = runTask(gh.route({at(1, 2), at(2, 3), at(3, 4)}, TravelMode::bike));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& req = server.last();
    EXPECT_EQ(req.path, "/api/1/route");
    // The names are compared as a list: one point for each stop in travel order, then the options,
    // with the key last.
    EXPECT_EQ(req.queryNames(), (QStringList{"point", "point", "point", "profile", "points_encoded", "instructions",
                                             "calc_points", "key"}));
    EXPECT_EQ(req.queryValues("point"), (QStringList{"1.0,2.0", "2.0,3.0", "3.0,4.0"}));
    EXPECT_EQ(req.queryValue("profile"), "bike");
    EXPECT_EQ(req.queryValue("points_encoded"), "false");
    EXPECT_EQ(req.queryValue("instructions"), "false");
    EXPECT_EQ(req.queryValue("calc_points"), "true");
    EXPECT_EQ(req.queryValue("key"), "key-123");
    EXPECT_EQ(req.header("accept"), "application/json");

    EXPECT_DOUBLE_EQ(r.distanceMeters, 2500.25);
    // The reply's time is in milliseconds and is rounded, not cut off: 123456.6 becomes 123457.
    EXPECT_EQ(r.duration, 123457ms);
    ASSERT_EQ(r.points.size(), 3u);
    // The middle point comes from the reply's path and not from the request, whose middle stop was
    // 2,3.
    EXPECT_EQ(r.points[1], at(1.5, 2.5));

    // The bike profile was checked above, so the loop covers the other two modes with the same
    // client and reply.
    for (auto [mode, profile] : {std::pair{TravelMode::car, "car"}, std::pair{TravelMode::foot, "foot"}}) {
        runTask(gh.route(line(2), mode));
        EXPECT_EQ(server.last().queryValue("profile"), profile);
    }
}

TEST_F(GraphHopperRoutingTest, RefusesBeforeAnyRequest) {
    struct Case {
        QString key;
        size_t points;
        QString message;
        RoutingFailure failure;
    };
    const QString noKey = "Add a GraphHopper key in Settings › Routing first";
    // The order of the checks matters: without a key, 1 point and 9 points both report the key,
    // although each count would be refused by itself. A key made only of white space counts as
    // none.
    const Case cases[] = {
        {"", 1, noKey, RoutingFailure::noKey},
        {" \t ", 9, noKey, RoutingFailure::noKey},
        {"k", 0, "A route needs a start and a destination", RoutingFailure::needStartAndDestination},
        {"k", 1, "A route needs a start and a destination", RoutingFailure::needStartAndDestination},
        {"k", 6, "GraphHopper takes at most 5 stops", RoutingFailure::tooManyStops},
    };
    for (const Case& c : cases) {
        auto gh = client(c.key);
        expectRoutingFailure([&] { return gh.route(line(c.points), TravelMode::car); }, c.message, c.failure);
    }
    // One look after the loop is enough, since a request from any of the cases would still be
    // recorded.
    EXPECT_TRUE(server.requests().empty());
    server.answer(FakeReply::json(200, graphHopperRoute({{1, 2}, {3, 4}}, 1, 1)));
    auto gh = client("k");
    // Five points is the largest number accepted, with the start and the destination counted among
    // them.
    runTask(gh.route(line(5), TravelMode::car));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(GraphHopperRoutingTest, TurnsEveryAnswerIntoItsFailure) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QString message;
        RoutingFailure failure;
    };
    // Shared by the rows with status 200 whose body is not JSON or lacks a usable path, point list
    // or time.
    const QString bad = "GraphHopper sent a reply Vepra can't read";
    // The status picks the failure and the body at most adds text. For 400 and 500 the service's
    // own message is quoted; an empty, numeric or absent message falls back to the status number.
    // 401 and 429 have fixed texts and ignore the message. In the last row the path is readable
    // but [3] is no full coordinate, so one point is left, which counts as no road and not as a
    // bad reply.
    const Case cases[] = {
        {"400 with a message", 400, graphHopperError("Cannot find point 0: 91.0,2.0"),
         "GraphHopper: Cannot find point 0: 91.0,2.0", RoutingFailure::noRoad},
        {"400 with an empty message", 400, graphHopperError(""), "GraphHopper answered 400", RoutingFailure::noRoad},
        {"401 with a message", 401, graphHopperError("Wrong credentials. Register and get a valid API key"),
         "GraphHopper refused the key: check it in Settings › Routing", RoutingFailure::badKey},
        {"429", 429, graphHopperError("API limit reached"), "GraphHopper says the daily limit for this key is used up",
         RoutingFailure::quota},
        {"503 without body", 503, "", "GraphHopper answered 503", RoutingFailure::other},
        {"500 with a message", 500, graphHopperError("Internal error"), "GraphHopper: Internal error",
         RoutingFailure::other},
        {"403 with a number message", 403, "{\"message\":7}", "GraphHopper answered 403", RoutingFailure::other},
        {"200 not JSON", 200, "<html></html>", bad, RoutingFailure::badReply},
        {"200 without paths", 200, "{\"info\":{}}", bad, RoutingFailure::badReply},
        {"200 empty paths", 200, "{\"paths\":[]}", bad, RoutingFailure::badReply},
        {"200 encoded points", 200, "{\"paths\":[{\"distance\":1,\"time\":1,\"points\":\"_p~iF~ps|U\"}]}", bad,
         RoutingFailure::badReply},
        {"200 time missing", 200, "{\"paths\":[{\"distance\":1,\"points\":{\"coordinates\":[[1,2],[3,4]]}}]}", bad,
         RoutingFailure::badReply},
        {"200 one point", 200, "{\"paths\":[{\"distance\":1,\"time\":1,\"points\":{\"coordinates\":[[1,2],[3]]}}]}",
         "GraphHopper found no road between them", RoutingFailure::noRoad},
    };
    // One client serves all the rows, so a failure must not affect the next call.
    auto gh = client("k");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(FakeReply::json(c.status, c.body));
        expectRoutingFailure([&] { return gh.route(line(2), TravelMode::car); }, c.message, c.failure);
    }
}

TEST_F(GraphHopperRoutingTest, AQuotedServiceMessageNeverCarriesTheKey) {
    server.answer(FakeReply::json(400, graphHopperError("Unknown vehicle for key SECRET-77")));
    // The key is given with spaces around it, but the service repeats the trimmed form, so that is
    // the text to be replaced by "…".
    auto gh = client(" SECRET-77 ");
    expectRoutingFailure([&] { return gh.route(line(2), TravelMode::car); }, "GraphHopper: Unknown vehicle for key …",
                         RoutingFailure::noRoad);
}

TEST_F(GraphHopperRoutingTest, TransportFailuresBecomeTimeoutAndOfflineWithoutTheKey) {
    server.answer(FakeReply::of(FakeReply::Mode::silent));
    // A short limit keeps the test quick, as the silent server never answers.
    auto slow = client("SECRET", 200ms);
    expectRoutingFailure([&] { return slow.route(line(2), TravelMode::car); }, "GraphHopper did not answer in time",
                         RoutingFailure::timeout);

    // The key travels in the query, so the full request address contains it. Comparing the whole
    // message shows that neither the address nor the key gets into it.
    QUrl refused = server.url("/api/1/route");
    refused.setPort(FakeHttpServer::closedPort());
    // The default time limit is enough here, since a closed port refuses the connection instead of
    // leaving it waiting.
    GraphHopperRouting gone("SECRET", httpGetThrough(*network), refused);
    expectRoutingFailure([&] { return gone.route(line(2), TravelMode::car); }, "No connection to GraphHopper",
                         RoutingFailure::offline);

    // The body would be a valid route if it arrived whole. A connection lost halfway through
    // counts as offline and not as a bad reply.
    server.answer(FakeReply::of(FakeReply::Mode::cutBody, graphHopperRoute({{1, 2}, {3, 4}}, 1, 1)));
    auto cut = client("SECRET");
    expectRoutingFailure([&] { return cut.route(line(2), TravelMode::car); }, "No connection to GraphHopper",
                         RoutingFailure::offline);
}

}  // namespace
