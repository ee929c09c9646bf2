/*
 * Checks the OSRM client against a local fake HTTP server, from the address the user typed to the
 * road or failure that comes back. A client first checks its address, then the number of stops,
 * and only then sends a request, whose path holds the profile and the stops with longitude first.
 * In a reply the code text is weighed before the route is read, so the same HTTP status can end in
 * different failures. The static parse() is also called directly for details of coordinates and
 * rounding.
 */
#include "route_core/foundation_names.h"
#include "route_core/routing/osrm_routing.h"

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

// Gives n points 0.001 degrees of latitude apart, roughly 111 m, so even 26 of them span only
// 0.025 degrees.
std::vector<GeoPoint> osrmLine(size_t n) {
    std::vector<GeoPoint> points;
    for (size_t i = 0; i < n; ++i) points.push_back(at(35.7 + 0.001 * static_cast<double>(i), 51.4));
    return points;
}

class OsrmRoutingTest : public ::testing::Test {
protected:
    std::unique_ptr<QNetworkAccessManager> network = makeNetworkAccessManager();
    FakeHttpServer server;

    // Returned by value, but its getter works through the fixture's network manager, so a client
    // must not outlive the test.
    OsrmRouting client(const QString& address, std::chrono::milliseconds timeout = kRoutingTimeout) {
        return OsrmRouting(address, httpGetThrough(*network), timeout);
    }
    // The fake server's root address as text, since the client takes an address as typed; tests
    // add their own path, slash or spaces to it.
    QString base() const { return server.url(QString()).toString(); }
};

TEST_F(OsrmRoutingTest, AsksTheServerUnderItsPathPrefixAndReadsTheRoad) {
    server.answer(FakeReply::json(200, osrmRoute({{1, 2}, {2, 3}, {3, 4}}, 1234.5, 12.3456)));
    // The address carries a path prefix, a closing slash and a query, as a pasted one might.
    auto osrm = client(base() + "/osrm/?keep=no");
    const RoutingResult r = runTask(osrm.route({at(1, 2), at(3, 4)}, TravelMode::car));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& req = server.last();
    // The prefix stays, the closing slash is not doubled and the address's own query is dropped.
    // Longitude comes first, so at(1, 2) is written as 2.0,1.0.
    EXPECT_EQ(req.target, "/osrm/route/v1/driving/2.0,1.0;4.0,3.0?overview=full&geometries=geojson");
    EXPECT_EQ(req.header("accept"), "application/json");
    EXPECT_DOUBLE_EQ(r.distanceMeters, 1234.5);
    // 12.3456 s is 12345.6 ms, rounded to 12346.
    EXPECT_EQ(r.duration, 12346ms);
    ASSERT_EQ(r.points.size(), 3u);
    // The reply lists longitude first as well, so the reader has to swap each pair back.
    EXPECT_EQ(r.points[0], at(1, 2));
    EXPECT_EQ(r.points[2], at(3, 4));
}

TEST_F(OsrmRoutingTest, ProfilesAndNumberTextsFollowTheMode) {
    // One answer serves all three modes; what differs is the path that was asked.
    server.answer(FakeReply::json(200, osrmRoute({{1, 2}, {3, 4}}, 10, 1)));
    const std::pair<TravelMode, QString> cases[] = {{TravelMode::car, "/route/v1/driving/"},
                                                    {TravelMode::bike, "/route/v1/cycling/"},
                                                    {TravelMode::foot, "/route/v1/foot/"}};
    for (const auto& [mode, prefix] : cases) {
        auto osrm = client(base() + "/");
        runTask(osrm.route({at(35.7, 51.4), at(-33.5, 151.25)}, mode));
        // The second stop shows that a minus sign and a three-digit longitude come through
        // unchanged. The recorded path excludes the query.
        EXPECT_EQ(server.last().path, prefix + "51.4,35.7;151.25,-33.5");
    }
}

TEST_F(OsrmRoutingTest, RefusesBeforeAnyRequest) {
    struct Case {
        QString address;
        size_t points;
        QString message;
        RoutingFailure failure;
    };
    const QString noServer = "Add your OSRM server address in Settings › Routing first";
    const QString ok = base();
    const Case cases[] = {
        {"", 1, noServer, RoutingFailure::noKey},
        {"   ", 3, noServer, RoutingFailure::noKey},
        {"127.0.0.1:5000", 2, noServer, RoutingFailure::noKey},
        {"localhost:5000", 2, noServer, RoutingFailure::noKey},
        {"ftp://example.org/osrm", 2, noServer, RoutingFailure::noKey},
        {"file:///etc/passwd", 2, noServer, RoutingFailure::noKey},
        {"http://", 2, noServer, RoutingFailure::noKey},
        {ok, 0, "A route needs a start and a destination", RoutingFailure::needStartAndDestination},
        {ok, 1, "A route needs a start and a destination", RoutingFailure::needStartAndDestination},
        {ok, 26, "OSRM takes at most 25 stops here", RoutingFailure::tooManyStops},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        auto osrm = client(c.address);
        expectRoutingFailure([&] { return osrm.route(osrmLine(c.points), TravelMode::car); }, c.message, c.failure);
    }
    // Covers every case above: none of them sent a request.
    EXPECT_TRUE(server.requests().empty());

    server.answer(FakeReply::json(200, osrmRoute({{1, 2}, {3, 4}}, 10, 1)));
    // Spaces around an address are trimmed, and 25 stops, the highest number allowed, go through
    // in one request.
    auto osrm = client("  " + ok + "  ");
    runTask(osrm.route(osrmLine(25), TravelMode::car));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(OsrmRoutingTest, TurnsEveryAnswerIntoItsFailure) {
    struct Case {
        const char* what;
        int status;
        QByteArray body;
        QString message;
        RoutingFailure failure;
    };
    const QString noRoad = "OSRM found no road between them";
    const QString bad = "OSRM sent a reply the app can't read";
    // A code of NoRoute or NoSegment means no road whatever the status, 200 or 400. Otherwise 429
    // is the rate limit, and other replies without an Ok code report their status, with the code
    // in brackets if it is text. Only after Ok can a reply be unreadable, such as one with its
    // distance given as text. In the last case just [2,1] is a usable pair, and one point makes no
    // road.
    const Case cases[] = {
        {"NoSegment on 400", 400, osrmError("NoSegment", "Could not find a matching segment for any coordinate"),
         noRoad, RoutingFailure::noRoad},
        {"NoRoute on 200", 200, osrmError("NoRoute", "Impossible route between points"), noRoad,
         RoutingFailure::noRoad},
        {"429 without JSON", 429, "Too Many Requests", "OSRM answered 429", RoutingFailure::rateLimit},
        {"429 with a code", 429, osrmError("TooBig", "x"), "OSRM answered 429 (TooBig)", RoutingFailure::rateLimit},
        {"200 not JSON", 200, "<html>", "OSRM answered 200", RoutingFailure::other},
        {"500 with a code", 500, osrmError("InvalidQuery", "Query string malformed"),
         "OSRM answered 500 (InvalidQuery)", RoutingFailure::other},
        {"200 with a number code", 200, "{\"code\":5}", "OSRM answered 200", RoutingFailure::other},
        {"Ok without routes", 200, "{\"code\":\"Ok\"}", bad, RoutingFailure::badReply},
        {"Ok with no route", 200, "{\"code\":\"Ok\",\"routes\":[]}", bad, RoutingFailure::badReply},
        {"distance as text", 200,
         "{\"code\":\"Ok\",\"routes\":[{\"distance\":\"5\",\"duration\":1,\"geometry\":{\"coordinates\":[]}}]}", bad,
         RoutingFailure::badReply},
        {"geometry without coordinates", 200,
         "{\"code\":\"Ok\",\"routes\":[{\"distance\":5,\"duration\":1,\"geometry\":{\"type\":\"LineString\"}}]}", bad,
         RoutingFailure::badReply},
        {"one usable pair", 200,
         "{\"code\":\"Ok\",\"routes\":[{\"distance\":5,\"duration\":1,\"geometry\":{\"coordinates\":"
         "[[2,1],[3],[\"a\",4],5]}}]}",
         noRoad, RoutingFailure::noRoad},
    };
    // One client serves all the cases, so a failure must leave nothing in it that changes how the
    // next reply is read.
    auto osrm = client(base());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(FakeReply::json(c.status, c.body));
        expectRoutingFailure([&] { return osrm.route(osrmLine(2), TravelMode::car); }, c.message, c.failure);
    }
}

TEST_F(OsrmRoutingTest, ReadsCoordinatesLeniently) {
    const RoutingResult r = OsrmRouting::parse(
        200,
        "{\"code\":\"Ok\",\"routes\":[{\"distance\":7,\"duration\":0.0005,\"geometry\":{\"coordinates\":"
        "[[2,1,900],[3],[4.5,3.5],null]}}]}");
    // [3] has no second number and null is no pair; both are skipped and the rest of the line
    // still counts.
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[0], at(1, 2));
    // The third number, 900, is ignored and not taken as an altitude.
    EXPECT_FALSE(r.points[0].altitude.has_value());
    EXPECT_EQ(r.points[1], at(3.5, 4.5));
    // 0.0005 s is half a millisecond and rounds up to 1 ms.
    EXPECT_EQ(r.duration, 1ms);
}

TEST_F(OsrmRoutingTest, TransportFailuresBecomeTimeoutAndOffline) {
    server.answer(FakeReply::of(FakeReply::Mode::silent));
    // The short limit ends the wait for a server that never replies.
    auto slow = client(base(), 200ms);
    expectRoutingFailure([&] { return slow.route(osrmLine(2), TravelMode::car); }, "OSRM did not answer in time",
                         RoutingFailure::timeout);

    QUrl refused = server.url();
    refused.setPort(FakeHttpServer::closedPort());
    // The address is well formed and passes the check; only the connection fails, so the result is
    // offline and not noKey.
    auto gone = client(refused.toString());
    expectRoutingFailure([&] { return gone.route(osrmLine(2), TravelMode::car); }, "No connection to OSRM",
                         RoutingFailure::offline);

    // The road would be valid if it arrived whole. Cut off, it must be reported as a lost
    // connection and never be read in part.
    server.answer(FakeReply::of(FakeReply::Mode::cutBody, osrmRoute({{1, 2}, {3, 4}}, 10, 1)));
    auto cut = client(base());
    expectRoutingFailure([&] { return cut.route(osrmLine(2), TravelMode::car); }, "No connection to OSRM",
                         RoutingFailure::offline);
}

}  // namespace
