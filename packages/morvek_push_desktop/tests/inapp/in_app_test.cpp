/*
 * Tests the choosing, parsing and showing of in-app messages, from pure functions up to a client
 * running against a local HTTP server. The first tests hand JSON straight to the choice and to the
 * parsers. The fixture tests then follow one path: a fetch gets or reuses the message list, a
 * choice raises the stored count, the fake presenter receives the message with its callbacks, and
 * pressing those sends records back to the server. Time, timers and presenter are fakes, so the
 * choice depends only on the list, the counts and the session number. Showing and recording can
 * finish after the fetch does, which is why tests wait before checking them.
 */
#include "foundation/net/http_get.h"
#include "morvek_push_desktop/facade/morvek_push_desktop.h"
#include "morvek_push_desktop/inapp/in_app_service.h"
#include "testing/fake_http_server.h"
#include "testing/fake_push_timers.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace morvek_push;
using testing_support::FakeHttpServer;
using testing_support::FakePushTimers;
using testing_support::FakeReply;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// One fixed instant serves both the direct calls and the service's clock, so date windows can be
// tested to the millisecond.
const foundation::DateTime now = foundation::DateTime::utc(2026, 6, 1, 12);
const std::int64_t nowMillis = now.microsSinceEpoch() / 1000;

// Builds a minimal message that passes the choice in its first session. Extra fields overwrite the
// defaults key by key and are not merged deeper: passing "content" replaces the whole default
// content, title included.
Json message(const char* id, Json extra = Json::object()) {
    Json m = {{"id", id}, {"type", "modal"}, {"content", {{"title", std::string("T ") + id}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
    return m;
}

// Turns a choice into text so that "nothing chosen" can be compared like an id; no message in the
// table may therefore be called "none".
QString idOf(const std::optional<Json>& m) { return m ? inAppText(&(*m)["id"]) : QStringLiteral("none"); }

// Each row is independent, because the choice takes everything it needs as arguments: the list,
// the trigger, the session number, the counts of earlier showings by id, and the time.
TEST(InAppChoice, CapWindowSessionsTriggersPriorityAndOrder) {
    struct Case {
        const char* name;
        QList<Json> messages;
        InAppTrigger trigger;
        int sessions;
        QMap<QString, int> shown;
        QString expected;
    };
    // The cap is truncated and then held between 1 and 100, with 1 when it is missing. So 2.9 is
    // used up after 2 showings, and 1000 still allows one more after 99 but none after 100. The
    // session minimum is truncated too: 3.7 is met by session 3. Triggers are not symmetric: a
    // session start also accepts app-open messages, while an app open rejects session-start ones.
    // A missing priority ties with 0, and the earlier message wins the tie.
    const Case cases[] = {
        {"shown once without a cap", {message("a")}, InAppTrigger::appOpen, 1, {{"a", 1}}, "none"},
        {"never shown", {message("a")}, InAppTrigger::appOpen, 1, {}, "a"},
        {"cap 0 is 1", {message("a", {{"maxImpressions", 0}})}, InAppTrigger::appOpen, 1, {{"a", 1}}, "none"},
        {"negative cap is 1", {message("a", {{"maxImpressions", -5}})}, InAppTrigger::appOpen, 1, {}, "a"},
        {"cap above 100 is 100",
         {message("a", {{"maxImpressions", 1000}})},
         InAppTrigger::appOpen,
         1,
         {{"a", 99}},
         "a"},
        {"cap 100 reached", {message("a", {{"maxImpressions", 1000}})}, InAppTrigger::appOpen, 1, {{"a", 100}}, "none"},
        {"fraction cap truncated",
         {message("a", {{"maxImpressions", 2.9}})},
         InAppTrigger::appOpen,
         1,
         {{"a", 2}},
         "none"},
        {"future start in ms", {message("a", {{"startDate", nowMillis + 1000}})}, InAppTrigger::appOpen, 1, {}, "none"},
        {"start now is inclusive", {message("a", {{"startDate", nowMillis}})}, InAppTrigger::appOpen, 1, {}, "a"},
        {"past end", {message("a", {{"endDate", nowMillis - 1}})}, InAppTrigger::appOpen, 1, {}, "none"},
        {"ISO window",
         {message("a", {{"startDate", "2026-05-01T00:00:00Z"}, {"endDate", "2026-07-01T00:00:00Z"}})},
         InAppTrigger::appOpen,
         1,
         {},
         "a"},
        {"unparsable date sets no bound", {message("a", {{"endDate", "soon"}})}, InAppTrigger::appOpen, 1, {}, "a"},
        {"too few sessions", {message("a", {{"minSessionCount", 3}})}, InAppTrigger::appOpen, 2, {}, "none"},
        {"enough sessions", {message("a", {{"minSessionCount", 3.7}})}, InAppTrigger::appOpen, 3, {}, "a"},
        {"session start never for app open",
         {message("a", {{"triggerType", "on_session_start"}})},
         InAppTrigger::appOpen,
         1,
         {},
         "none"},
        {"session start for session start",
         {message("a", {{"triggerType", "on_session_start"}})},
         InAppTrigger::sessionStart,
         1,
         {},
         "a"},
        {"app open for session start",
         {message("a", {{"triggerType", "on_app_open"}})},
         InAppTrigger::sessionStart,
         1,
         {},
         "a"},
        {"events never match",
         {message("a", {{"triggerType", "on_event"}})},
         InAppTrigger::sessionStart,
         1,
         {},
         "none"},
        {"highest priority first",
         {message("a", {{"priority", 1}}), message("b", {{"priority", 2.5}})},
         InAppTrigger::appOpen,
         1,
         {},
         "b"},
        {"equal priority keeps the fetched order",
         {message("a"), message("b", {{"priority", 0}})},
         InAppTrigger::appOpen,
         1,
         {},
         "a"},
        {"a capped winner gives way",
         {message("a", {{"priority", 9}}), message("b")},
         InAppTrigger::appOpen,
         1,
         {{"a", 1}},
         "b"},
        {"numeric ids compare as text", {Json{{"id", 7}}}, InAppTrigger::appOpen, 1, {{"7", 1}}, "none"},
    };
    // The row name is printed on failure, as the compared ids alone would not tell the rows apart.
    for (const auto& c : cases) {
        EXPECT_EQ(idOf(pickInApp(c.messages, c.trigger, c.sessions, c.shown, now)), c.expected) << c.name;
    }
}

TEST(InAppChoice, AFieldOfTheChoiceWithTheWrongTypeFailsTheChoice) {
    // Each entry has one field of the wrong JSON type and is otherwise eligible. A wrong type
    // throws instead of falling back to a default, unlike a date string that cannot be parsed,
    // which merely sets no bound.
    const Json bad[] = {message("a", {{"priority", "high"}}), message("a", {{"minSessionCount", "3"}}),
                        message("a", {{"triggerType", 1}}), message("a", {{"startDate", true}}),
                        message("a", {{"maxImpressions", "2"}})};
    for (const Json& m : bad) {
        EXPECT_THROW(pickInApp({m}, InAppTrigger::appOpen, 1, {}, now), foundation::JsonFieldException) << m.dump();
    }
}

TEST(InAppMessage, ContentByLocaleAndItsFields) {
    // The localizations mix usable entries with ones to pass over: a bare string and a numeric
    // locale are skipped without failing the message. "en", "EN" and "en" again all name the same
    // language, and the last one wins, so the order of this array matters to the expected titles.
    const Json json = {
        {"id", "m"},
        {"type", "popup"},
        {"content", {{"title", "Default"}, {"imageUrl", "  "}, {"position", "bottom"}}},
        {"localizations", Json::array({Json{{"locale", "fa-IR"}, {"content", {{"title", "فارسی"}}}},
                                       Json{{"locale", "en"}, {"content", {{"title", "English"}}}}, Json("skipped"),
                                       Json{{"locale", 5}, {"content", {{"title", "bad locale"}}}},
                                       Json{{"locale", "EN"}, {"content", {{"title", "English again"}}}},
                                       Json{{"locale", "en"}, {"content", {{"title", "English replaced"}}}}})},
    };
    const MorvekPushInAppMessage m = MorvekPushInAppMessage::fromJson(json);
    EXPECT_EQ(m.type, QStringLiteral("popup"));
    EXPECT_EQ(m.content.imageUrl, std::nullopt) << "blank image address is none";
    EXPECT_EQ(m.content.position, QStringLiteral("bottom"));
    // Lookup ignores case and works on the language part, with either "-" or "_" before the
    // region: "fa" and "fa_IR" both find the "fa-IR" entry, and "en-US" finds "en". A language
    // without an entry gets the default content.
    const struct {
        const char* tag;
        const char* title;
    } cases[] = {{"fa", "فارسی"},
                 {"fa_IR", "فارسی"},
                 {"en-US", "English replaced"},
                 {"EN", "English replaced"},
                 {"de", "Default"}};
    for (const auto& c : cases)
        EXPECT_EQ(m.contentFor(QString::fromUtf8(c.tag)).title, QString::fromUtf8(c.title)) << c.tag;

    // Two of the four entries survive: the bare string and the button without text are dropped.
    // The numeric id becomes the text "1", and a missing action becomes "dismiss".
    const Json buttons = {
        {"buttons", Json::array({Json{{"id", 1}, {"text", "One"}}, Json("x"),
                                 Json{{"id", "b2"}, {"text", "Two"}, {"action", "url"}, {"value", "https://e.x"}},
                                 Json{{"id", "b3"}}})}};
    const MorvekPushInAppContent c = MorvekPushInAppContent::fromJson(buttons);
    // Must stop the test on a mismatch, since the next lines index into the list.
    ASSERT_EQ(c.buttons.size(), 2);
    EXPECT_EQ(c.buttons[0].id, QStringLiteral("1"));
    EXPECT_EQ(c.buttons[0].action, QStringLiteral("dismiss"));
    EXPECT_EQ(c.buttons[1].value, QStringLiteral("https://e.x"));
    // Unlike a bad entry in a list, a mistyped title is not skipped but fails the whole content.
    EXPECT_THROW(MorvekPushInAppContent::fromJson(Json{{"title", 3}}), foundation::JsonFieldException);
}

// Records what would be on screen and lets the test press its buttons.
class FakePresenter final : public InAppPresenter {
public:
    // Keeps the callbacks so that a test can play the user. They stay callable after the message
    // has closed, which the late dismissal test relies on.
    bool present(const MorvekPushInAppMessage& message, const MorvekPushInAppTheme&,
                 MorvekPushInAppActions a) override {
        shown.push_back(message.id);
        actions = std::move(a);
        onScreen = true;
        return true;
    }
    // Counts the calls, because the flag alone could not show a second close of something already
    // closed.
    void close() override {
        onScreen = false;
        ++closes;
    }
    std::vector<QString> shown;
    MorvekPushInAppActions actions;
    bool onScreen = false;
    int closes = 0;
};

// Runs the client and the in-app service together, replacing only what lies at their edges:
// server, timers, clock, link opening and presenter.
class InAppServiceTest : public ::testing::Test {
protected:
    // The handler is installed before init, so any request made during start-up already gets an
    // answer. Errors are connected last, so the tests count only those raised after set-up.
    void SetUp() override {
        server.setHandler([this](const testing_support::RecordedRequest& r) {
            // The list is read when a request arrives, so a test can change it between fetches. A
            // request carrying the current tag gets 304 whatever the list now holds; that lets a
            // test prove that the cached messages were used.
            if (r.path == QLatin1String("/in-app/fetch")) {
                const auto tag = r.header("if-none-match");
                if (tag && *tag == "\"v1\"") return FakeReply::json(304, {});
                FakeReply reply = FakeReply::json(200, QByteArray::fromStdString(Json{{"messages", list}}.dump()));
                reply.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"v1\"")));
                return reply;
            }
            return FakeReply::json(200, "{}");
        });
        MorvekPushDesktopConfig config;
        config.apiKey = QStringLiteral("vendor01") + QString(48, QLatin1Char('0'));
        config.appId = QStringLiteral("com.example.vepra.desktop");
        config.baseUrl = server.url(QString()).toString();
        config.tokenProvider = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        MorvekPushEnvironment env;
        env.supportFolder = dir.path();
        env.network = network.get();
        env.timers = timers;
        env.toasts = [] { return std::unique_ptr<ToastBackend>(); };
        env.requestTimeout = testing_support::kPatience;
        client = std::make_unique<MorvekPushDesktop>(config, env);
        runTask(client->init());
        // Read once init has finished, to be compared with the id in the request bodies.
        deviceId = client->store()->deviceId();
        MorvekPushInAppOptions options;
        options.timers = timers;
        options.now = [] { return now; };
        options.openLink = [this](QString address) -> QCoro::Task<void> {
            opened << address;
            co_return;
        };
        options.onButton = [this](const MorvekPushInAppMessage&, const MorvekPushInAppButton& b) { hooked << b.id; };
        inApp = std::make_unique<MorvekPushInApp>(*client, options);
        inApp->setPresenter(presenter);
        QObject::connect(client.get(), &MorvekPushDesktop::errorRaised, [this](const QString& e) { errors << e; });
    }

    // Impressions, dismissals and button clicks all go to this one path, so tests tell them apart
    // by the "action" field and by their position.
    std::vector<Json> records() const {
        std::vector<Json> out;
        for (const auto& r : server.requests()) {
            if (r.path == QLatin1String("/in-app/impression")) out.push_back(foundation::decodeJson(r.body));
        }
        return out;
    }
    std::vector<testing_support::RecordedRequest> fetches() const {
        std::vector<testing_support::RecordedRequest> out;
        for (const auto& r : server.requests()) {
            if (r.path == QLatin1String("/in-app/fetch")) out.push_back(r);
        }
        return out;
    }
    // Gives a null value when no counts were ever stored, which is not equal to an empty object;
    // tests use the difference to show that nothing was written.
    Json shownCounts() const { return client->store()->get("inAppShown").value_or(Json()); }

    // Members are destroyed in reverse order, so the in-app service goes before the client it
    // refers to, and both go before the server, the network manager and the folder they use.
    QTemporaryDir dir;
    std::unique_ptr<QNetworkAccessManager> network = foundation::makeNetworkAccessManager();
    FakeHttpServer server;
    std::shared_ptr<FakePushTimers> timers = std::make_shared<FakePushTimers>(0.0);
    std::unique_ptr<MorvekPushDesktop> client;
    std::unique_ptr<MorvekPushInApp> inApp;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    QString deviceId;
    Json list = Json::array();
    QStringList opened;
    QStringList hooked;
    QStringList errors;
};

TEST_F(InAppServiceTest, FetchesWithTheEtagThenChoosesFromTheCacheOnNotModified) {
    // "gone" can never be chosen because of its trigger, but it is still in the list, so its count
    // must survive while that of "old" is dropped.
    list = Json::array({message("a", {{"maxImpressions", 2}}), message("gone", {{"triggerType", "on_event"}})});
    client->store()->set("inAppShown", Json{{"old", 3}, {"gone", 1}});
    EXPECT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    ASSERT_EQ(fetches().size(), 1u);
    EXPECT_EQ(foundation::decodeJson(fetches()[0].body),
              (Json{{"deviceId", deviceId.toStdString()}, {"sessionCount", 1}}));
    EXPECT_FALSE(fetches()[0].header("if-none-match"));
    // Checked without waiting: the count has already been raised when the fetch returns, before
    // the test waits for the message to appear.
    EXPECT_EQ(shownCounts(), (Json{{"gone", 1}, {"a", 1}})) << "counts of ids no longer sent are dropped";

    ASSERT_TRUE(waitUntil([&] { return presenter->shown.size() == 1; }));
    // Needed before the next fetch, since nothing is chosen while a message is on screen.
    presenter->actions.onDismiss();
    list = Json::array();  // the service would now send nothing, but answers 304
    EXPECT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    ASSERT_EQ(fetches().size(), 2u);
    EXPECT_EQ(fetches()[1].header("if-none-match"), QByteArray("\"v1\""));
    // The cached "a" had one showing against a cap of 2, so the second fetch could choose it again
    // and raise its count from 1 to 2.
    EXPECT_EQ(shownCounts()["a"], Json(2));
    EXPECT_FALSE(runTask(inApp->fetch(InAppTrigger::appOpen))) << "capped at two";
}

TEST_F(InAppServiceTest, ImpressionDismissAndClickRecordsWithTheirBodies) {
    list = Json::array({message(
        "m1", {{"content",
                {{"title", "Hi"},
                 {"buttons",
                  Json::array(
                      {Json{{"id", "go"}, {"text", "Go"}, {"action", "url"}, {"value", "https://example.com/x"}},
                       Json{{"id", "deep"}, {"text", "Deep"}, {"action", "deep_link"}, {"value", "vepra://x"}}})}}}})});
    EXPECT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    ASSERT_TRUE(waitUntil([&] { return records().size() == 1; }));
    EXPECT_EQ(records()[0],
              (Json{{"messageId", "m1"}, {"deviceId", deviceId.toStdString()}, {"action", "impression"}}));
    EXPECT_EQ(inApp->onScreen(), QStringLiteral("m1"));

    // Already on screen: nothing is chosen again and no count is raised.
    client->store()->set("inAppShown", Json::object());
    // The counts were cleared because "m1" has the default cap of 1 and would already be used up.
    // With no count left, only the message on screen can explain the refusal.
    EXPECT_FALSE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    EXPECT_EQ(shownCounts(), Json::object());

    const MorvekPushInAppButton go = MorvekPushInAppMessage::fromJson(list[0]).content.buttons[0];
    // One press has several effects: a click record with the button id, closing the message,
    // opening the link and calling the application's callback. Only the record has to be awaited
    // over the network.
    presenter->actions.onButton(go);
    ASSERT_TRUE(waitUntil([&] { return records().size() == 2; }));
    EXPECT_EQ(records()[1], (Json{{"messageId", "m1"},
                                  {"deviceId", deviceId.toStdString()},
                                  {"action", "button_click"},
                                  {"buttonId", "go"}}));
    EXPECT_FALSE(presenter->onScreen);
    EXPECT_EQ(opened, QStringList{"https://example.com/x"});
    EXPECT_EQ(hooked, QStringList{"go"}) << "the application's callback sees every button";
    EXPECT_EQ(inApp->onScreen(), std::nullopt);

    // A dismissal of an entry no longer on screen closes nothing else.
    const int closes = presenter->closes;
    // Uses the callbacks of the message that the button has already closed. The dismissal is still
    // recorded, as the third record, but the presenter must not be told to close again.
    presenter->actions.onDismiss();
    ASSERT_TRUE(waitUntil([&] { return records().size() == 3; }));
    EXPECT_EQ(records()[2]["action"], Json("dismiss"));
    EXPECT_EQ(presenter->closes, closes);
}

TEST_F(InAppServiceTest, AMistypedMessageShowsAndRecordsNothingAndKeepsItsCount) {
    // The fields used by the choice are in order, so the message is chosen and the fetch returns
    // true; the numeric title fails only when the content is parsed for showing.
    list = Json::array({Json{{"id", "bad"}, {"content", {{"title", 42}}}}});
    EXPECT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    // The error marks the point where the attempt has ended, which gives the checks for "nothing
    // shown" and "nothing recorded" their meaning.
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_TRUE(presenter->shown.empty());
    EXPECT_TRUE(records().empty());
    // The raised count is not taken back. With the default cap of 1, the broken message is
    // therefore not chosen again at later fetches.
    EXPECT_EQ(shownCounts()["bad"], Json(1));
}

TEST_F(InAppServiceTest, TheDelayIsWaitedBeforeShowing) {
    list = Json::array({message("later", {{"delaySeconds", 12.9}})});
    EXPECT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    // The delay is cut to whole seconds, so 12.9 becomes 12000 ms. The fake timers note the
    // requested duration, and the test never has to wait for it.
    EXPECT_EQ(timers->requested.back(), std::chrono::milliseconds(12000));
}

TEST_F(InAppServiceTest, AFailedFetchChoosesFromTheLastList) {
    list = Json::array({message("a", {{"maxImpressions", 5}})});
    EXPECT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    ASSERT_TRUE(waitUntil([&] { return presenter->shown.size() == 1; }));
    presenter->actions.onDismiss();
    // Replaces the handler for all paths, so records sent from here on get a 503 as well as the
    // fetch.
    server.setHandler([](const testing_support::RecordedRequest&) { return FakeReply::json(503, "{}"); });
    // A failed fetch is reported as an error and still returns true, because the earlier list
    // offers "a" with 1 of its 5 showings used.
    EXPECT_TRUE(runTask(inApp->fetch(InAppTrigger::appOpen)));
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(shownCounts()["a"], Json(2));
}

// The client's own fetch root: a signal on the in-app topic fetches; a mistyped field of the
// choice ends that fetch as a reported error, shows nothing and raises no count.
TEST_F(InAppServiceTest, AMistypedChoiceFieldIsReportedAtTheFetchRoot) {
    // Must come before the payload: this test goes through the client's topic signal, where the
    // others call fetch directly.
    inApp->attach();
    list = Json::array({message("a", {{"priority", "high"}})});
    client->onPayload(QStringLiteral("morvek_push/app/topic/__in_app"), QStringLiteral("{}"));
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(fetches().size(), 1u);
    EXPECT_TRUE(presenter->shown.empty());
    // Null rather than an empty object: the choice failed before any counts were written.
    EXPECT_EQ(shownCounts(), Json());
    EXPECT_TRUE(records().empty());

    // The client lives on: the next signal fetches again (answered from the cache) and fails alike.
    client->onPayload(QStringLiteral("morvek_push/app/topic/__in_app"), QStringLiteral("{}"));
    // The exact number matters: one error for each signal, so neither failure is swallowed or
    // reported twice.
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(fetches().size(), 2u);
    EXPECT_TRUE(presenter->shown.empty());
}

}  // namespace
