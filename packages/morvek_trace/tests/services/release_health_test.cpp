/*
 * Drives ReleaseHealth end to end against a fake HTTP server, a temporary folder and a clock moved
 * by hand. A typical test sets the server's answer and the fixture's fields, builds the object
 * with make(), runs start() and waits with settled() before it looks at anything, because posting
 * goes on after start() has returned. Results are read in three places: the requests the server
 * recorded, the queue in memory and the session file on disk. Since make() always points at the
 * same folder, building a second object plays the part of the next run of the program.
 */
#include "morvek_trace/services/session/release_health.h"

#include "foundation/net/http_get.h"
#include "testing/fake_http_server.h"
#include "testing/file_mode.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"
#include "testing/trace_harness.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvek_trace;
using foundation::Json;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Locals of a test are destroyed before the fixture's members, so a ReleaseHealth held in a test
// can borrow the network manager and capture `this` without outliving either.
class ReleaseHealthTest : public ::testing::Test {
protected:
    // By default reports are accepted and leave the queue. A test that wants to inspect queued
    // reports must first switch the server to a status that keeps them, such as 500.
    ReleaseHealthTest() { server.answer(FakeReply::json(200, "{}")); }

    // The callbacks read userId and previousCrashed when they are called, not when the object is
    // built, so a test may change both after make(). The server's answer can likewise be changed
    // at any time before the post.
    std::unique_ptr<ReleaseHealth> make() {
        ReleaseHealthOptions o;
        o.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        o.apiKey = QStringLiteral("mvk_test0123");
        o.platform = QStringLiteral("desktop_windows");
        o.release = QStringLiteral("vepra-windows@1.0.2+24");
        o.userAgent = QStringLiteral("MorvekTrace-SDK/0.3.1 (desktop_windows; vepra-windows@1.0.2+24)");
        o.userId = [this] { return userId; };
        o.store = createSessionStore(dir.path());
        o.network = network.get();
        // Records the start time it is asked about, so tests can check both that the question was
        // put and from which moment.
        o.crashQuery = [this](std::int64_t since) -> QCoro::Task<bool> {
            crashQueries.push_back(since);
            co_return previousCrashed;
        };
        // Wall time and steady time come from the same manual clock but can be moved apart, which
        // the test of the window's hide and show depends on.
        o.clock = clock.clock();
        o.monotonic = clock.monotonic();
        return std::make_unique<ReleaseHealth>(std::move(o));
    }

    // Gives JSON null when the file cannot be opened, so a missing file shows up as a failed
    // comparison rather than a crash in the helper.
    Json fileState() const {
        QFile f(dir.path() + QStringLiteral("/morvek_trace_session.json"));
        if (!f.open(QIODevice::ReadOnly)) return nullptr;
        return foundation::decodeJson(f.readAll());
    }
    // A failed ASSERT here leaves only this helper, not the test that called it. The file is
    // written before make() so that start() finds it.
    void writeState(const QByteArray& bytes) {
        QFile f(dir.path() + QStringLiteral("/morvek_trace_session.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const std::vector<testing_support::RecordedRequest>& posts() const { return server.requests(); }
    // True as soon as no flush is running, which also holds before one has begun. Where a post is
    // expected, wait for it in posts() first and call this afterwards, so that the answer has been
    // processed too.
    bool settled(ReleaseHealth& h) {
        return waitUntil([&] { return !h.isFlushing(); });
    }

    QTemporaryDir dir;
    FakeHttpServer server;
    std::unique_ptr<QNetworkAccessManager> network = foundation::makeNetworkAccessManager();
    testing_support::ManualClock clock;
    std::optional<QString> userId;
    bool previousCrashed = false;
    std::vector<std::int64_t> crashQueries;
};

}  // namespace

TEST_F(ReleaseHealthTest, FirstRunOpensOneSessionAndPostsIt) {
    userId = QStringLiteral("user-1");
    auto health = make();
    runTask(health->start());
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; }));
    ASSERT_TRUE(settled(*health));
    const auto& post = posts().front();
    EXPECT_EQ(post.method, QByteArray("POST"));
    EXPECT_EQ(post.path, QStringLiteral("/api/sessions"));
    EXPECT_EQ(post.header("x-api-key"), QByteArray("mvk_test0123"));
    EXPECT_EQ(post.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(post.header("user-agent"), QByteArray("MorvekTrace-SDK/0.3.1 (desktop_windows; vepra-windows@1.0.2+24)"));
    const Json body = foundation::decodeJson(post.body);
    ASSERT_EQ(body["sessions"].size(), 1u);
    const Json report = body["sessions"][0];
    std::vector<std::string> keys;
    for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
    // Compares the keys in order as well as by name: the list is not alphabetical, so it also pins
    // the order in which the report is built.
    EXPECT_EQ(keys, (std::vector<std::string>{"sid", "did", "status", "started", "release", "environment", "platform",
                                              "userId"}));
    EXPECT_EQ(report["status"], Json("ok"));
    EXPECT_EQ(report["userId"], Json("user-1"));
    EXPECT_EQ(QString::fromStdString(report["sid"].get<std::string>()), *health->sessionId());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(health->installationId()).hasMatch());
    EXPECT_TRUE(report["started"].get<std::string>().ends_with("Z"));
    // Delivered, so the file keeps the session but an empty queue.
    const Json state = fileState();
    EXPECT_EQ(state["did"], Json(health->installationId().toStdString()));
    EXPECT_EQ(state["current"]["crashed"], Json(false));
    EXPECT_EQ(state["queue"], Json::array());
    // It names the installation and the user: for the owner's eyes only.
    EXPECT_EQ(testing_support::fileMode(dir.path() + QStringLiteral("/morvek_trace_session.json")), 0600);
    // With no previous session there is nothing to ask about.
    EXPECT_TRUE(crashQueries.empty());
}

// The identifier read from the file survives only as 32 lower-case hex digits. Upper-case digits
// or a text of 16 digits are replaced by a new identifier, which must itself have the valid form.
TEST_F(ReleaseHealthTest, InstallationIdentifierIsKeptOnlyWhenValid) {
    struct Case {
        const char* did;
        bool kept;
    };
    const Case cases[] = {{"0123456789abcdef0123456789abcdef", true},
                          {"0123456789ABCDEF0123456789ABCDEF", false},
                          {"0123456789abcdef", false},
                          {"", false}};
    for (const Case& c : cases) {
        writeState(QByteArray(R"({"did":")") + c.did + R"(","current":null,"queue":[]})");
        auto health = make();
        runTask(health->start());
        ASSERT_TRUE(settled(*health));
        EXPECT_EQ(health->installationId() == QString::fromLatin1(c.did), c.kept) << c.did;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(health->installationId()).hasMatch());
    }
}

TEST_F(ReleaseHealthTest, MalformedFileStartsFreshAndPreviousCrashIsQueried) {
    writeState("not json");
    auto fresh = make();
    runTask(fresh->start());
    ASSERT_TRUE(settled(*fresh));
    EXPECT_EQ(fresh->queue().size(), 0u);

    // The next run finds the previous session and asks whether it crashed since its start.
    server.answer(FakeReply::json(500, "{}"));
    previousCrashed = true;
    const QString previousSid = *fresh->sessionId();
    // The start time is taken from the file before the next run overwrites `current` with its own
    // session.
    const Json before = fileState();
    // The first object goes before the second is made, as at the end of a process, so the two
    // never work on the session file together.
    fresh.reset();
    auto next = make();
    runTask(next->start());
    ASSERT_TRUE(settled(*next));
    // One query in total: the first run had no readable previous session and asked nothing.
    ASSERT_EQ(crashQueries.size(), 1u);
    const auto started =
        foundation::DateTime::parseIso8601(QString::fromStdString(before["current"]["started"].get<std::string>()));
    EXPECT_EQ(crashQueries[0], started->millisSinceEpoch());
    const Json queue = next->queue();
    // The crashed report of the old session comes first and the opening report of the new one
    // second, so the service receives them in the order of the sessions.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0]["sid"], Json(previousSid.toStdString()));
    EXPECT_EQ(queue[0]["status"], Json("crashed"));
    EXPECT_EQ(queue[1]["status"], Json("ok"));
}

// The file holds 50 reports, sid "0" to "49", and start() adds one for the new session, making 51.
// The oldest is dropped, so "1" moves to the front and the new report takes index 49. With
// `current` null there is no earlier session that could add a further report.
TEST_F(ReleaseHealthTest, QueueKeepsTheNewestFifty) {
    Json queue = Json::array();
    for (int i = 0; i < 50; ++i) queue.push_back(Json{{"sid", std::to_string(i)}, {"status", "ok"}});
    writeState(foundation::encodeJson(
        Json{{"did", "0123456789abcdef0123456789abcdef"}, {"current", nullptr}, {"queue", queue}}));
    server.answer(FakeReply::json(503, "{}"));
    auto health = make();
    runTask(health->start());
    ASSERT_TRUE(settled(*health));
    ASSERT_EQ(health->queue().size(), 50u);
    EXPECT_EQ(health->queue()[0]["sid"], Json("1"));
    EXPECT_EQ(health->queue()[49]["status"], Json("ok"));
    EXPECT_EQ(fileState()["queue"].size(), 50u);
}

// The limit is inclusive: 29 minutes away keeps the session, exactly 30 opens another. Both
// `hidden` and `paused` start the time away.
TEST_F(ReleaseHealthTest, ReturnAfterThirtyMinutesOpensANewSession) {
    auto health = make();
    ReleaseHealthLifecycle lifecycle(health.get());
    runTask(health->start());
    ASSERT_TRUE(settled(*health));
    const QString first = *health->sessionId();

    lifecycle.onState(AppLifecycleState::hidden);
    clock.advance(std::chrono::minutes(29));
    lifecycle.onState(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return posts().size() >= 1; }));
    ASSERT_TRUE(settled(*health));
    EXPECT_EQ(*health->sessionId(), first);

    lifecycle.onState(AppLifecycleState::paused);
    clock.advance(std::chrono::minutes(30));
    lifecycle.onState(AppLifecycleState::inactive);  // does nothing
    lifecycle.onState(AppLifecycleState::resumed);
    ASSERT_TRUE(waitUntil([&] { return posts().size() >= 2; }));
    ASSERT_TRUE(settled(*health));
    EXPECT_NE(*health->sessionId(), first);
    const Json last = foundation::decodeJson(posts().back().body);
    // A batch may carry older reports as well, so the new session is looked for at the end, where
    // the newest report stands.
    EXPECT_EQ(last["sessions"].back()["sid"], Json(health->sessionId()->toStdString()));
    EXPECT_EQ(last["sessions"].back()["status"], Json("ok"));
}

// Time away must come from the steady clock. In the second step one real minute passes while the
// wall clock jumps 24 hours ahead; measured on the wall clock that would exceed 30 minutes and
// wrongly open a session.
TEST_F(ReleaseHealthTest, TheMainWindowsHideAndShowCountTimeAwayOnTheSteadyClock) {
    auto health = make();
    ReleaseHealthLifecycle lifecycle(health.get());
    runTask(health->start());
    ASSERT_TRUE(settled(*health));
    const QString first = *health->sessionId();
    struct Step {
        const char* name;
        std::chrono::minutes steady;                 // time that really passed while hidden
        std::optional<std::chrono::hours> wallJump;  // the computer's clock set meanwhile
        bool newSession;
    };
    const Step steps[] = {
        {"29 minutes in the tray", std::chrono::minutes(29), std::nullopt, false},
        {"a minute, the clock set a day ahead", std::chrono::minutes(1), std::chrono::hours(24), false},
        {"a minute, the clock set a day back", std::chrono::minutes(1), std::chrono::hours(-24), false},
        {"30 minutes in the tray", std::chrono::minutes(30), std::nullopt, true},
    };
    QString current = first;
    std::size_t postsSoFar = posts().size();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        lifecycle.windowHidden();
        clock.advance(step.steady);
        if (step.wallJump) clock.setWallClock(clock.now->add(*step.wallJump));
        lifecycle.windowShown();
        ASSERT_TRUE(waitUntil([&] { return !health->isFlushing(); }));
        // Each step is compared with the session left by the step before it, so the steps build on
        // one another and their order matters.
        EXPECT_EQ(*health->sessionId() != current, step.newSession);
        current = *health->sessionId();
        if (step.newSession) {
            ASSERT_TRUE(waitUntil([&] { return posts().size() > postsSoFar; }));
            ASSERT_TRUE(settled(*health));
            EXPECT_EQ(foundation::decodeJson(posts().back().body)["sessions"].back()["sid"],
                      Json(current.toStdString()));
        }
        postsSoFar = posts().size();
    }
    EXPECT_NE(current, first);
}

// The three tasks are all started before the first is waited for, so the marks can overlap. The
// 500 keeps every report in the queue, where a duplicate would be counted.
TEST_F(ReleaseHealthTest, SeveralCrashMarksGiveOneCrashedReport) {
    server.answer(FakeReply::json(500, "{}"));
    auto health = make();
    runTask(health->start());
    auto a = health->markCrashed();
    auto b = health->markCrashed();
    auto c = health->markCrashed();
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    ASSERT_TRUE(settled(*health));
    int crashed = 0;
    for (const Json& r : health->queue()) crashed += r["status"] == Json("crashed");
    EXPECT_EQ(crashed, 1);
    EXPECT_EQ(fileState()["current"]["crashed"], Json(true));
}

// Success drops the sent reports, and so do 400, 401, 403 and 413. The statuses 404, 429, 500 and
// 302 keep them for another attempt, in memory and in the file alike.
TEST_F(ReleaseHealthTest, StatusDecidesWhetherSentReportsLeaveTheQueue) {
    struct Case {
        int status;
        bool dropped;
    };
    const Case cases[] = {{200, true}, {204, true},  {400, true},  {401, true},  {403, true},
                          {413, true}, {404, false}, {429, false}, {500, false}, {302, false}};
    for (const Case& c : cases) {
        // Each case needs an empty start: the report kept after 404 would otherwise still be in
        // the file for 429, giving a queue of two instead of one.
        QFile::remove(dir.path() + QStringLiteral("/morvek_trace_session.json"));
        server.clear();
        server.answer(FakeReply::json(c.status, "{}"));
        auto health = make();
        runTask(health->start());
        ASSERT_TRUE(waitUntil([&] { return posts().size() == 1; })) << c.status;
        ASSERT_TRUE(settled(*health));
        EXPECT_EQ(health->queue().size(), c.dropped ? 0u : 1u) << c.status;
        EXPECT_EQ(fileState()["queue"].size(), c.dropped ? 0u : 1u) << c.status;
    }
}

TEST_F(ReleaseHealthTest, ConnectionFailureKeepsTheQueue) {
    // Nothing listens at the service's address.
    ReleaseHealthOptions closed;
    closed.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(FakeHttpServer::closedPort());
    closed.store = createSessionStore(dir.path());
    closed.network = network.get();
    closed.clock = clock.clock();
    ReleaseHealth offline(closed);
    runTask(offline.start());
    // The spy is attached once start() has returned, so this relies on the failed flush ending
    // later, in the event loop that wait() runs.
    QSignalSpy done(&offline, &ReleaseHealth::flushed);
    ASSERT_TRUE(done.wait(int(testing_support::kPatience.count())));
    EXPECT_EQ(offline.queue().size(), 1u);
}

// Only the reports that were in the batch may leave the queue when its post succeeds. Clearing the
// whole queue at that point would lose the crash report added while the answer was outstanding.
TEST_F(ReleaseHealthTest, AReportQueuedDuringAPostStaysQueued) {
    server.answer(FakeReply::json(500, "{}"));
    auto health = make();
    runTask(health->start());
    ASSERT_TRUE(settled(*health));
    // The next post is held until the crash mark has queued its report.
    server.clear();
    server.setHandler([](const testing_support::RecordedRequest&) {
        FakeReply r = FakeReply::json(200, "{}");
        // Holding back the answer's headers keeps the flush open long enough for markCrashed() to
        // run in the middle of it.
        r.headersAfter = std::chrono::milliseconds(300);
        return r;
    });
    // Coming back to the front triggers another post of the report that the 500 left in the queue.
    runTask(health->resumed());
    ASSERT_TRUE(waitUntil([&] { return health->isFlushing() && posts().size() == 1; }));
    runTask(health->markCrashed());
    ASSERT_TRUE(settled(*health));
    const Json batch = foundation::decodeJson(posts().front().body)["sessions"];
    EXPECT_EQ(batch.size(), 1u);
    ASSERT_EQ(health->queue().size(), 1u);
    EXPECT_EQ(health->queue()[0]["status"], Json("crashed"));
    EXPECT_EQ(fileState()["queue"].size(), 1u);
}

TEST_F(ReleaseHealthTest, SessionFileIsReplacedWhole) {
    auto health = make();
    runTask(health->start());
    ASSERT_TRUE(settled(*health));
    // Only the session file itself is left behind: no temporary beside it.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList{QStringLiteral("morvek_trace_session.json")});
    // A folder in the file's place makes saving fail; the state in memory stays.
    QFile::remove(dir.path() + QStringLiteral("/morvek_trace_session.json"));
    QDir(dir.path()).mkdir(QStringLiteral("morvek_trace_session.json"));
    EXPECT_NO_THROW(runTask(health->markCrashed()));
    EXPECT_EQ(health->queue().back()["status"], Json("crashed"));
}
