// Place search with its platform-channel fallback, and the computer's own location.
#include "features/places/data/geo_api.h"

#include "foundation/net/http_get.h"
#include "testing/fake_http_server.h"
#include "testing/run_task.h"

#include <QGeoPositionInfoSource>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

#include <chrono>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using foundation::Json;
using route_core::GeoPoint;
using route_core::PlaceHit;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::runTask;

// Leaves the last two optional fields of GeoPoint empty. An expected point built here therefore
// matches only a result that carries nothing beyond latitude and longitude.
GeoPoint at(double lat, double lng) { return GeoPoint{lat, lng, std::nullopt, std::nullopt}; }

// A channel that records its calls and answers, or fails, as told.
class FakeChannel final : public PlatformChannel {
public:
    // Being a coroutine, it does not throw at the call: a thrown failure is kept in the returned
    // task and comes out where the caller awaits it.
    QCoro::Task<std::optional<Json>> invoke(QString method, Json arguments) override {
        // Recorded before the failure is raised, so a call that fails still counts in `calls`.
        calls.push_back({method, arguments});
        // A set failure wins over `answer` and stays in force for each later call until the test
        // changes it.
        if (failure) std::rethrow_exception(failure);
        co_return std::optional<Json>(answer);  // a copy: QCoro moves from what it is given
    }
    std::vector<std::pair<QString, Json>> calls;
    // nullopt stands for a channel that answers null, which is a different case from an empty JSON
    // array.
    std::optional<Json> answer;
    std::exception_ptr failure;
};

// Answers a request with a position, a failure, or never.
class FakeSource final : public QGeoPositionInfoSource {
public:
    // `accessRefused` shows itself through error() alone; the other three differ in what
    // requestUpdate() does.
    enum class Mode { position, error, silent, accessRefused };
    // `requestedOut`, when given, gets the limit asked for as the source is destroyed (a handler of
    // destroyed() would read a FakeSource that is one no more).
    FakeSource(Mode mode, QObject* parent, int* requestedOut = nullptr)
        : QGeoPositionInfoSource(parent), mode_(mode), requestedOut_(requestedOut) {}
    ~FakeSource() override {
        // The int pointed to must outlive the source, so a test has to declare it before the
        // SystemLocation that owns the source.
        if (requestedOut_) *requestedOut_ = requested;
    }
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return mode_ == Mode::accessRefused ? AccessError : NoError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    // Notes the limit first, so even a silent request leaves its trace, then answers through the
    // event loop. The signal thus never arrives inside the call itself, and a source destroyed in
    // the meantime sends nothing, because it is the context object of the queued call.
    void requestUpdate(int timeout) override {
        requested = timeout;
        if (mode_ == Mode::silent) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Only `error` is turned away here. A source in `accessRefused` would send a
                // position if asked, so the empty result expected of that case has to come from
                // SystemLocation heeding error().
                if (mode_ == Mode::error) {
                    emit errorOccurred(ClosedError);
                    return;
                }
                // The altitude of 1200 is deliberate ballast in the data: the expected point has
                // none, so the result must hold only the two coordinates.
                QGeoPositionInfo info(QGeoCoordinate(35.6892, 51.389, 1200), QDateTime::currentDateTimeUtc());
                emit positionUpdated(info);
            },
            Qt::QueuedConnection);
    }
    // Stays -1 when no update was ever requested.
    int requested = -1;

private:
    Mode mode_;
    int* requestedOut_;
};

// Runs one SystemLocation per case, each with its own source factory, and compares the single
// answer. A missing source, an error, a refusal and a timeout must be indistinguishable to the
// caller.
TEST(SystemLocationTest, APositionIsTakenAndEveryFailureGivesNone) {
    struct Case {
        const char* what;
        std::optional<FakeSource::Mode> mode;
        std::optional<GeoPoint> expected;
    } cases[] = {
        {"position", FakeSource::Mode::position, at(35.6892, 51.389)},
        {"service off", FakeSource::Mode::error, std::nullopt},
        {"no answer within the limit", FakeSource::Mode::silent, std::nullopt},
        {"access refused", FakeSource::Mode::accessRefused, std::nullopt},
        {"no source", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Differs from the -1 inside FakeSource: -2 afterwards means no source has been destroyed,
        // -1 means one was destroyed without having been asked.
        int requested = -2;
        const auto mode = c.mode;
        SystemLocation location(200ms, [mode, &requested](QObject* parent) -> QGeoPositionInfoSource* {
            // A null source is how a system without any positioning looks to SystemLocation.
            if (!mode) return nullptr;
            return new FakeSource(*mode, parent, &requested);
        });
        // The 5 s allowed to the task lie far above the location's own 200 ms, so the silent case
        // has to end by the location's limit and not by the test's.
        EXPECT_EQ(runTask(location.lastKnown(), 5s), c.expected);
        // Without a source nothing writes `requested`, and a refused one need not be asked. For
        // the rest the value arrives only through the destructor, so the check also proves that
        // the source is gone once the answer is in.
        if (c.mode && *c.mode != FakeSource::Mode::accessRefused) {
            EXPECT_EQ(requested, 200);
        }
    }
}

// Feeds MethodChannelGeoApi with channel answers by hand: mixed rows, null, two exception codes
// and finally a channel that nobody serves.
TEST(GeoChannelTest, AnswersBecomeHitsAndFailuresTheirTexts) {
    FakeChannel channel;
    SystemLocation location(100ms, [](QObject*) { return nullptr; });
    MethodChannelGeoApi api(channel, location);

    // Of the four rows two survive. The number 42 is taken as the name "42" with an empty address,
    // while the row without coordinates and the one whose latitude is text are dropped without
    // failing the others.
    channel.answer = Json::parse(R"([
        {"name": "Azadi Tower", "address": "Tehran", "lat": 35.6997, "lng": 51.3380},
        {"name": 42, "lat": 1, "lng": 2},
        {"name": "no point"},
        {"name": "text lat", "lat": "35", "lng": 51}
    ])");
    // A near point is passed on purpose: the arguments checked below hold the query alone, so the
    // point must not reach the channel.
    const auto hits = runTask(api.search(QStringLiteral("azadi"), at(1, 1)));
    EXPECT_EQ(hits, (std::vector<PlaceHit>{{"Tehran", "Azadi Tower", at(35.6997, 51.3380)}, {"", "42", at(1, 2)}}));
    ASSERT_EQ(channel.calls.size(), 1u);
    EXPECT_EQ(channel.calls[0].first, "search");
    EXPECT_EQ(foundation::encodeJson(channel.calls[0].second), R"({"query":"azadi"})");

    channel.answer = std::nullopt;
    // A null answer counts as nothing found, not as a failure.
    EXPECT_TRUE(runTask(api.search(QStringLiteral("x"), std::nullopt)).empty());

    // The exception's code picks the text: `no_geocoder` has its own, and `io` gets the one about
    // the connection.
    struct Failure {
        std::exception_ptr thrown;
        QString text;
    } failures[] = {
        {std::make_exception_ptr(PlatformException("no_geocoder", "none")), "This Mac has no address search."},
        {std::make_exception_ptr(PlatformException("io", "down")), "Search failed. Check the internet connection."},
    };
    for (const Failure& f : failures) {
        channel.failure = f.thrown;
        try {
            runTask(api.search(QStringLiteral("x"), std::nullopt));
            // Reached only if the search returned normally, which would otherwise pass unnoticed
            // since the checks sit in the catch block.
            ADD_FAILURE() << "no failure for " << f.text.toStdString();
        } catch (const GeoSearchException& e) {
            EXPECT_EQ(e.message(), f.text);
        }
    }

    // Where nothing answers the channel, the search finds nothing.
    UnhandledPlatformChannel none(QString::fromLatin1(MethodChannelGeoApi::kChannel));
    MethodChannelGeoApi bare(none, location);
    EXPECT_TRUE(runTask(bare.search(QStringLiteral("x"), std::nullopt)).empty());
    // The location here has no source, so its answer is empty whatever the channel does.
    EXPECT_EQ(runTask(bare.lastKnown()), std::nullopt);
}

// Follows the order of the two searches: web hits leave the channel unasked, and a web search that
// is empty, failed or unreadable hands over to it.
TEST(SearchingGeoApiTest, TheWebSearchComesFirstInTheInterfacesLanguageAndTheChannelWhenItFindsNothing) {
    FakeHttpServer web;
    auto manager = foundation::makeNetworkAccessManager();
    // The 0 ms is the spacing between searches, which lets the test send several in a row without
    // waiting.
    route_core::PlaceSearch search(foundation::httpGetThrough(*manager), web.url("/search"), 8s, 0ms);
    FakeChannel channel;
    channel.answer = Json::parse(R"([{"name": "From the system", "address": "", "lat": 1.5, "lng": 2.5}])");
    SystemLocation location(100ms, [](QObject*) { return nullptr; });
    QString language = QStringLiteral("en");
    // The language is captured by reference, so assigning `language` later is seen by the same api
    // object.
    SearchingGeoApi api(MethodChannelGeoApi(channel, location), search, [&language] { return language; });

    web.answer(
        FakeReply::json(200, R"([{"lat":"52.3731","lon":"4.8928","display_name":"Dam, Amsterdam","name":"Dam"}])"));
    const auto webHits = runTask(api.search(QStringLiteral("dam"), at(52, 4)));
    ASSERT_EQ(webHits.size(), 1u);
    EXPECT_EQ(webHits[0].name, "Dam");
    // Web hits alone settle the search; a call recorded here would mean the system was asked
    // needlessly.
    EXPECT_TRUE(channel.calls.empty());
    EXPECT_EQ(web.last().header("accept-language"), QByteArray("en"));
    // Asked afresh for each search: a change of language reaches the next one.
    language = QStringLiteral("fa");
    runTask(api.search(QStringLiteral("dam"), at(52, 4)));
    EXPECT_EQ(web.last().header("accept-language"), QByteArray("fa"));

    const std::vector<PlaceHit> fromSystem{{"", "From the system", at(1.5, 2.5)}};
    // An empty list, an HTTP error and a body that is no JSON are three ways to get no hits, and
    // each must lead to the channel's answer.
    for (const FakeReply& reply :
         {FakeReply::json(200, "[]"), FakeReply::json(503, "busy"), FakeReply::text(200, "<html>")}) {
        web.answer(reply);
        const size_t before = channel.calls.size();
        EXPECT_EQ(runTask(api.search(QStringLiteral("dam"), std::nullopt)), fromSystem)
            << web.requests().size() << " " << channel.calls.size() - before;
    }
    // One call for each of the three replies; the two searches that the web answered added none.
    EXPECT_EQ(channel.calls.size(), 3u);

    // The system searched and found nothing: that is the answer, failed web search or not.
    channel.answer = Json::array();
    web.answer(FakeReply::json(503, "busy"));
    EXPECT_TRUE(runTask(api.search(QStringLiteral("dam"), std::nullopt)).empty());
}

// With a channel that nobody serves there is no second opinion, so a web failure must surface as
// GeoSearchException, while an honest empty list stays an empty result.
TEST(SearchingGeoApiTest, AFailedWebSearchFailsTheSearchWhereNothingElseSearched) {
    auto manager = foundation::makeNetworkAccessManager();
    UnhandledPlatformChannel none(QString::fromLatin1(MethodChannelGeoApi::kChannel));
    SystemLocation location(100ms, [](QObject*) { return nullptr; });
    FakeHttpServer web;
    // A port nobody listens on: the connection is refused, as offline.
    QUrl closed = web.url("/search");
    closed.setPort(FakeHttpServer::closedPort());
    const struct {
        const char* name;
        QUrl endpoint;
        std::optional<FakeReply> reply;
        bool fails;
    } cases[] = {
        {"refused", closed, std::nullopt, true},
        {"server error", web.url("/search"), FakeReply::json(500, "down"), true},
        {"not a list", web.url("/search"), FakeReply::text(200, "<html>"), true},
        {"nothing found", web.url("/search"), FakeReply::json(200, "[]"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refused case has no reply to set, since its request never reaches the server.
        if (c.reply) web.answer(*c.reply);
        route_core::PlaceSearch search(foundation::httpGetThrough(*manager), c.endpoint, 8s, 0ms);
        SearchingGeoApi api(MethodChannelGeoApi(none, location), search, [] { return QStringLiteral("en"); });
        try {
            const auto hits = runTask(api.search(QStringLiteral("Eiffel Tower"), std::nullopt));
            // Runs only when the search returned, so in a case marked `fails` it reports the
            // missing exception along with the number of hits.
            EXPECT_FALSE(c.fails) << "answered " << hits.size() << " hits";
            EXPECT_TRUE(hits.empty());
        } catch (const GeoSearchException& e) {
            EXPECT_TRUE(c.fails);
            EXPECT_EQ(e.message(), "Search failed. Check the internet connection.");
        }
    }
}

}  // namespace
}  // namespace vepra
