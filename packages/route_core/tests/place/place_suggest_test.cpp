/*
 * Checks suggestions while typing at two levels, against a local fake HTTP server. The first tests
 * call the suggestion client directly and look at its query, its errors and how it turns features
 * into names and addresses. The later ones put TypeAhead on top, which waits for a pause in
 * typing, asks the client and hands hits to a receiver. As dropped answers leave no trace at the
 * receiver, those tests wait on a counting wrapper around the client before they check that no
 * call was made.
 */
#include "route_core/foundation_names.h"
#include "route_core/place/place_suggest.h"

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

// Counts what the wrapped suggester did, so tests can wait for an answer that must be dropped.
class CountingSuggester : public PlaceSuggester {
public:
    explicit CountingSuggester(std::shared_ptr<PlaceSuggester> inner) : inner_(std::move(inner)) {}
    // The counters change only once the inner task has finished, so a test that sees them knows
    // the answer or failure has come in. The exception is passed on unchanged, so the caller still
    // has to deal with it.
    QCoro::Task<std::vector<PlaceHit>> suggest(QString text, std::optional<GeoPoint> near) override {
        try {
            auto hits = co_await inner_->suggest(std::move(text), std::move(near));
            ++answered;
            co_return hits;
        } catch (...) {
            ++failed;
            throw;
        }
    }
    int answered = 0;
    int failed = 0;

private:
    std::shared_ptr<PlaceSuggester> inner_;
};

class PlaceSuggestTest : public ::testing::Test {
protected:
    std::unique_ptr<QNetworkAccessManager> network = makeNetworkAccessManager();
    FakeHttpServer server;

    // Shared ownership lets TypeAhead or the counting wrapper keep the client alive. The client
    // still works through the fixture's network manager, so it must not outlive the fixture.
    std::shared_ptr<PlaceSuggest> photon(std::chrono::milliseconds timeout = 6s) {
        return std::make_shared<PlaceSuggest>(httpGetThrough(*network), server.url("/api/"), timeout);
    }
};

TEST_F(PlaceSuggestTest, AsksWithTextLanguageAndNearPoint) {
    server.answer(
        FakeReply::json(200, photonFeatures({{"Tajrish", "", "", "Tehran", "Tehran Province", "Iran", 35.8, 51.43}})));
    auto p = photon();
    const auto hits = runTask(p->suggest(" Taj ", at(35.7, 51.0)));
    const auto& req = server.last();
    EXPECT_EQ(req.path, "/api/");
    EXPECT_EQ(req.queryNames(), (QStringList{"q", "limit", "lang", "lat", "lon"}));
    EXPECT_EQ(req.queryValue("q"), "Taj");
    EXPECT_EQ(req.queryValue("limit"), "12");
    // The language is fixed here, as suggest takes only the text and the near point.
    EXPECT_EQ(req.queryValue("lang"), "default");
    EXPECT_EQ(req.queryValue("lat"), "35.7");
    // Whole degrees keep one decimal, so 51 is sent as 51.0.
    EXPECT_EQ(req.queryValue("lon"), "51.0");
    EXPECT_EQ(req.header("user-agent"), vepraUserAgent().toUtf8());
    EXPECT_EQ(req.header("accept"), "application/json");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], (PlaceHit{"Tehran, Tehran Province, Iran", "Tajrish", at(35.8, 51.43)}));

    runTask(p->suggest("Tajr", std::nullopt));
    EXPECT_EQ(server.last().queryNames(), (QStringList{"q", "limit", "lang"}));
    // Length counts after trimming: " ab " has two characters left, so the result is empty and the
    // request count below stays at 2.
    EXPECT_TRUE(runTask(p->suggest(" ab ", std::nullopt)).empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PlaceSuggestTest, FailsOnOtherStatusesAndBadReplies) {
    auto p = photon();
    server.answer(FakeReply::json(500, "{}"));
    try {
        runTask(p->suggest("abc", std::nullopt));
        ADD_FAILURE() << "no failure";
    } catch (const NetworkException& e) {
        EXPECT_EQ(e.message(), "Suggestions answered 500");
    }
    // The reply must be a JSON object whose features member is an array; each body breaks one step
    // of that.
    for (const QByteArray& body : {QByteArray("[]"), QByteArray("{\"features\":{}}"), QByteArray("<")}) {
        server.answer(FakeReply::json(200, body));
        try {
            runTask(p->suggest("abc", std::nullopt));
            ADD_FAILURE() << "no failure";
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), "Unexpected suggestion reply");
        }
    }
}

TEST_F(PlaceSuggestTest, NamesAndAddressesFeatures) {
    const auto hits = PlaceSuggest::parse(QString::fromUtf8(photonFeatures({
        {"", "Valiasr Street", "12", "Tehran", "Tehran Province", "Iran", 35.75, 51.41},
        {"Valiasr Street", "Valiasr Street", "", "Tehran", "Tehran Province", "Iran", 35.76, 51.41},
        {"", "", "", "Tehran", "", "Iran", 35.7, 51.4},  // no name, no street: skipped
        {"Tehran", "", "", "Tehran", "", "Iran", 35.7, 51.4},
        {"Tehran", "", "", "Tehran", "", "Iran", 35.7, 51.4},  // duplicates stay
    })));
    ASSERT_EQ(hits.size(), 4u);
    // Without a name, the street and house number stand in for it. The street is still listed in
    // the address, because it differs from "Valiasr Street 12".
    EXPECT_EQ(hits[0].name, "Valiasr Street 12");
    EXPECT_EQ(hits[0].address, "Valiasr Street, Tehran, Tehran Province, Iran");
    EXPECT_EQ(hits[1].name, "Valiasr Street");
    // An address part equal to the name is left out: the street here, and the city in the next
    // hit, which leaves only "Iran".
    EXPECT_EQ(hits[1].address, "Tehran, Tehran Province, Iran");
    EXPECT_EQ(hits[2].address, "Iran");
    EXPECT_EQ(hits[2].point, at(35.7, 51.4));

    const auto some = PlaceSuggest::parse(
        "{\"features\":[5,{\"geometry\":{\"coordinates\":[51]},\"properties\":{\"name\":\"a\"}},"
        "{\"geometry\":{\"coordinates\":[51,\"35\"]},\"properties\":{\"name\":\"b\"}},"
        "{\"geometry\":{\"coordinates\":[51,35,7]},\"properties\":{\"name\":\"c\",\"street\":5}},"
        "{\"geometry\":{\"coordinates\":[51,35]}}]}");
    // Only the feature named "c" stays. Its third coordinate and its numeric street are ignored,
    // while one coordinate, a text coordinate or absent properties drop a feature. Coordinates
    // come longitude first, so [51,35] is latitude 35.
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0], (PlaceHit{"", "c", at(35, 51)}));
}

// Keeps each delivery as its own entry, so a test can tell an empty list that was delivered from
// no call at all.
struct Received {
    std::vector<std::vector<PlaceHit>> calls;
    TypeAhead::Receiver receiver() {
        // The function holds this object's address, so the object must stay in place for as long
        // as a delivery can still come.
        return [this](std::vector<PlaceHit> hits) { calls.push_back(std::move(hits)); };
    }
};

TEST_F(PlaceSuggestTest, TypeAheadWaitsItsQuietTimeAndAnswersShortTextAtOnce) {
    server.answer(FakeReply::json(200, photonFeatures({{"Abcd", "", "", "", "", "", 1, 2}})));
    TypeAhead ahead(photon());
    Received got;
    ahead.typed("ab ", std::nullopt, got.receiver());
    // No event loop has run yet, so the empty list was delivered inside typed itself.
    ASSERT_EQ(got.calls.size(), 1u);
    EXPECT_TRUE(got.calls[0].empty());

    const auto started = std::chrono::steady_clock::now();
    ahead.typed("abc", std::nullopt, got.receiver());
    // Typing again before the wait ends replaces the pending text, so "abc" is never sent and only
    // one request arrives.
    ahead.typed("abcd", at(1, 2), got.receiver());
    ASSERT_TRUE(waitUntil([&] { return got.calls.size() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 345ms);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.last().queryValue("q"), "abcd");
    EXPECT_EQ(got.calls[1].size(), 1u);
}

TEST_F(PlaceSuggestTest, TypeAheadDropsAStaleAnswer) {
    server.setHandler([](const RecordedRequest& req) {
        FakeReply reply =
            FakeReply::json(200, photonFeatures({{req.queryValue("q").value_or(""), "", "", "", "", "", 1, 2}}));
        // Holding back only the first answer makes it arrive after the second one.
        if (req.queryValue("q") == "abc") reply.headersAfter = 300ms;
        return reply;
    });
    auto counting = std::make_shared<CountingSuggester>(photon());
    TypeAhead ahead(counting, 3, 10ms);
    Received got;
    ahead.typed("abc", std::nullopt, got.receiver());
    // The first request must be on its way before the next text is typed. Otherwise the new text
    // would replace it before it was sent, and there would be no stale answer to drop.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    ahead.typed("abcd", std::nullopt, got.receiver());
    // Waits for both answers, so the single delivery checked below can't be one that came before
    // the stale answer arrived.
    ASSERT_TRUE(waitUntil([&] { return counting->answered == 2; }));
    ASSERT_EQ(got.calls.size(), 1u);
    EXPECT_EQ(got.calls[0].at(0).name, "abcd");
}

TEST_F(PlaceSuggestTest, TypeAheadDropsFailuresAndCancelledAnswersWithoutACall) {
    struct Case {
        const char* what;
        FakeReply reply;
        std::chrono::milliseconds timeout;
    };
    const Case cases[] = {
        {"status 500", FakeReply::json(500, "{}"), 6s},
        {"bad reply", FakeReply::json(200, "[]"), 6s},
        {"time-out", FakeReply::of(FakeReply::Mode::silent), 100ms},
        {"hang-up", FakeReply::of(FakeReply::Mode::hangUp), 6s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.answer(c.reply);
        auto counting = std::make_shared<CountingSuggester>(photon(c.timeout));
        TypeAhead ahead(counting, 3, 10ms);
        Received got;
        ahead.typed("abc", std::nullopt, got.receiver());
        ASSERT_TRUE(waitUntil([&] { return counting->failed == 1; }));
        // The counter goes up before the exception reaches TypeAhead, so pending events get a
        // chance to run before the receiver is checked.
        QCoreApplication::processEvents();
        EXPECT_TRUE(got.calls.empty());
    }

    // Cancelled in flight: the answer arrives and is dropped.
    FakeReply slow = FakeReply::json(200, photonFeatures({{"x", "", "", "", "", "", 1, 2}}));
    slow.headersAfter = 100ms;
    server.answer(slow);
    // Forgets the requests of the cases above, so the wait below sees only the new one.
    server.clear();
    auto counting = std::make_shared<CountingSuggester>(photon());
    Received got;
    {
        TypeAhead ahead(counting, 3, 10ms);
        ahead.typed("abc", std::nullopt, got.receiver());
        ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
        // Cancelling does not stop the request: its answer still reaches the wrapper and counts,
        // but the receiver is not called.
        ahead.cancel();
        ASSERT_TRUE(waitUntil([&] { return counting->answered == 1; }));
        EXPECT_TRUE(got.calls.empty());

        // Cancelled before its timer fired: nothing is sent.
        server.clear();
        ahead.typed("abcdef", std::nullopt, got.receiver());
        ahead.cancel();
        // Here the wait is meant to run out: 100 ms is ten times the 10 ms pause, enough for a
        // timer still running to show itself.
        EXPECT_FALSE(waitUntil([&] { return !server.requests().empty(); }, 100ms));
    }
    // Checked again after TypeAhead is gone, as its destruction must not deliver anything either.
    EXPECT_TRUE(got.calls.empty());
}

}  // namespace
