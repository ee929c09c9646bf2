/*
 * Checks the place search client against a local fake HTTP server that records requests and plays
 * back set replies. Most tests go through the fixture's client, which has no spacing between
 * requests, and look at both the query sent and the hits or exception that come back. Spacing is
 * measured on a separate client whose HTTP function notes when each request leaves. Parsing is
 * tested directly on reply text, without the network.
 */
#include "route_core/foundation_names.h"
#include "route_core/place/place_search.h"

#include "foundation/net/user_agent.h"
#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>

using namespace route_core;
using namespace std::chrono_literals;
using namespace testing_support;

namespace {

// places is built from network and server, so it must stay declared after them.
class PlaceSearchTest : public ::testing::Test {
protected:
    std::unique_ptr<QNetworkAccessManager> network = makeNetworkAccessManager();
    FakeHttpServer server;
    // No spacing here: the spacing has its own test.
    PlaceSearch places{httpGetThrough(*network), server.url("/search"), 8s, 0ms};

    std::vector<PlaceHit> search(const QString& q, std::optional<GeoPoint> near = std::nullopt) {
        return runTask(places.search(q, "fa", near));
    }
};

TEST_F(PlaceSearchTest, AsksWithTheQueryViewBoxAndHeaders) {
    server.answer(
        FakeReply::json(200, nominatimResults({{"Tehran", "Tehran, Tehran Province, Iran", 35.6892, 51.389}})));
    // The spaces around the query are trimmed before it is sent.
    const auto hits = search("  Tehran ", at(35.7, 51.4));
    const auto& req = server.last();
    EXPECT_EQ(req.path, "/search");
    EXPECT_EQ(req.queryNames(), (QStringList{"q", "format", "limit", "addressdetails", "viewbox", "bounded"}));
    EXPECT_EQ(req.queryValue("q"), "Tehran");
    EXPECT_EQ(req.queryValue("format"), "jsonv2");
    EXPECT_EQ(req.queryValue("limit"), "12");
    EXPECT_EQ(req.queryValue("addressdetails"), "0");
    // The box reaches half a degree each way from the near point, in the order west, north, east,
    // south: 51.4 - 0.5 = 50.9 and 35.7 + 0.5 = 36.2.
    EXPECT_EQ(req.queryValue("viewbox"), "50.9,36.2,51.9,35.2");
    // With 0 the box only favours results inside it and does not shut out the rest.
    EXPECT_EQ(req.queryValue("bounded"), "0");
    EXPECT_EQ(req.header("user-agent"), vepraUserAgent().toUtf8());
    EXPECT_TRUE(vepraUserAgent().startsWith("Vepra/0.1 ("));
    EXPECT_EQ(req.header("accept"), "application/json");
    EXPECT_EQ(req.header("accept-language"), "fa");
    ASSERT_EQ(hits.size(), 1u);
    // The address is the display name without its leading "Tehran", since that part equals the
    // name.
    EXPECT_EQ(hits[0], (PlaceHit{"Tehran Province, Iran", "Tehran", at(35.6892, 51.389)}));

    // Without a near point both viewbox and bounded are left out, not sent empty.
    search("Shiraz");
    EXPECT_EQ(server.last().queryNames(), (QStringList{"q", "format", "limit", "addressdetails"}));
}

TEST_F(PlaceSearchTest, BlankQuerySendsNothing) {
    EXPECT_TRUE(search("   ").empty());
    EXPECT_TRUE(search("").empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PlaceSearchTest, FailsOnOtherStatusesAndBadReplies) {
    server.answer(FakeReply::json(503, "{}"));
    // EXPECT_THROW can't look at the message, so the exception is caught by hand and ADD_FAILURE
    // covers the case where none comes.
    try {
        search("x");
        ADD_FAILURE() << "no failure";
    } catch (const NetworkException& e) {
        EXPECT_EQ(e.message(), "Place search answered 503");
    }
    // Only a JSON array counts as a reply: an object, text that is not JSON and a bare JSON string
    // give the same error.
    for (const QByteArray& body : {QByteArray("{}"), QByteArray("nope"), QByteArray("\"list\"")}) {
        server.answer(FakeReply::json(200, body));
        try {
            search("x");
            ADD_FAILURE() << "no failure";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), "Unexpected search reply");
        }
    }
    server.answer(FakeReply::of(FakeReply::Mode::silent));
    // A client of its own keeps the wait short. It keeps the default spacing, which does not delay
    // a first search.
    PlaceSearch slow(httpGetThrough(*network), server.url("/search"), 150ms);
    EXPECT_THROW(runTask(slow.search("x", "fa", std::nullopt)), TimeoutException);
}

TEST_F(PlaceSearchTest, ThreeOverlappingSearchesLeaveOneSecondApart) {
    server.answer(FakeReply::json(200, "[]"));
    // When each request leaves the client: the server's receipt times also carry the machine's load.
    std::vector<std::chrono::steady_clock::time_point> sent;
    HttpGetFunction get = httpGetThrough(*network);
    // The lambda writes to sent by reference, so sent must outlive this client.
    PlaceSearch spaced(
        [&sent, get](QUrl url, HttpGetOptions options) {
            sent.push_back(std::chrono::steady_clock::now());
            return get(std::move(url), std::move(options));
        },
        server.url("/search"));
    const auto started = std::chrono::steady_clock::now();
    auto a = spaced.search("one", "fa", std::nullopt);
    // The first leaves at once, the others wait for their slots.
    EXPECT_EQ(sent.size(), 1u);
    auto b = spaced.search("two", "fa", std::nullopt);
    auto c = spaced.search("three", "fa", std::nullopt);
    // The event loop has not run yet, so one entry shows that the first request left inside the
    // call to search itself and that the other two are held back.
    EXPECT_EQ(sent.size(), 1u);
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    const auto& r = server.requests();
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(r[0].queryValue("q"), "one");
    EXPECT_EQ(r[1].queryValue("q"), "two");
    EXPECT_EQ(r[2].queryValue("q"), "three");
    // Slots lie a second apart from the first, however late a request before them left (give or
    // take the timer's millisecond).
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i] - started, i * 1s - 10ms) << i;
}

TEST_F(PlaceSearchTest, ParsesNamesAddressesAndDropsNearDuplicates) {
    const auto hits = PlaceSearch::parse(QString::fromUtf8(nominatimResults({
        {"Azadi Tower", "Azadi Tower, Azadi Square, Tehran, Iran", 35.6997, 51.3380},
        {"", "Milad Tower, Hemmat Highway, Tehran, Iran", 35.7448, 51.3753},
        {"Golestan", "Golestan Palace, Panzdah-e Khordad, Tehran, Iran", 35.6800, 51.4210},
        {"Azadi Tower", "Azadi Tower, Tehran, Iran", 35.7006, 51.3380},  // ~100 m from the first
        {"Azadi Tower", "Azadi Tower, Karaj, Iran", 35.7015, 51.3380},   // ~200 m from the first
    })));
    // Five results give four hits. The fourth has the first one's name and lies 0.0009 degrees of
    // latitude away, so it is dropped; the fifth is 0.0018 degrees away and stays.
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].name, "Azadi Tower");
    EXPECT_EQ(hits[0].address, "Azadi Square, Tehran, Iran");
    // An empty name is filled from the first part of the display name, which then no longer
    // appears in the address.
    EXPECT_EQ(hits[1].name, "Milad Tower");
    EXPECT_EQ(hits[1].address, "Hemmat Highway, Tehran, Iran");
    EXPECT_EQ(hits[2].name, "Golestan");
    // "Golestan" is not the whole first part, "Golestan Palace", so nothing is cut from the
    // address.
    EXPECT_EQ(hits[2].address, "Golestan Palace, Panzdah-e Khordad, Tehran, Iran");
    EXPECT_EQ(hits[3].address, "Karaj, Iran");

    // Elements that do not carry text coordinates are skipped silently.
    const auto some = PlaceSearch::parse(
        "[{\"lat\":35.1,\"lon\":\"51\",\"display_name\":\"A\"},{\"lat\":\"x\",\"lon\":\"51\",\"display_name\":\"B\"},"
        "{\"lat\":\"35\",\"lon\":\"51\"},5,{\"lat\":\"35\",\"lon\":\"51\",\"display_name\":\"C\",\"name\":7}]");
    // Only the last element stays. The others have a numeric latitude, a latitude that is no
    // number, no display name, or are not objects. Its numeric name counts as missing, so "C"
    // becomes the name and the address is left empty.
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0], (PlaceHit{"", "C", at(35, 51)}));
}

}  // namespace
