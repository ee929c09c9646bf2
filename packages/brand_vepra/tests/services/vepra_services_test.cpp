/*
 * Runs the brand's complete start-up inside the test process, against local fakes of the account
 * service and the reporting server. `Start` holds the fakes, hands them over as options and
 * supplies a builder that notes what is already installed when it is called. The run shows the
 * root first and signs in afterwards, so the helper waits for the sign-in attempt separately.
 * Start-up state, sinks and the account instance belong to the whole process, so they have to be
 * cleared between runs.
 */
#include "brand_vepra/account/vepra_account.h"
#include "brand_vepra/reporting/trace_sinks.h"
#include "brand_vepra/services/vepra_services.h"
#include "foundation/account/account_access.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "testing/fake_account_service.h"
#include "testing/memory_auth_storage.h"
#include "testing/run_task.h"
#include "testing/trace_harness.h"
#include "ui/brand/brand_mark.h"

#include <QFile>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace brand_vepra {
namespace {

using testing_support::FakeAccountService;
using testing_support::MemoryAuthStorage;
using testing_support::TraceHarness;
using testing_support::waitUntil;

// One start-up of the brand against the local account and reporting fakes.
struct Start {
    TraceHarness trace;
    FakeAccountService account;
    std::shared_ptr<MemoryAuthStorage> storage = std::make_shared<MemoryAuthStorage>();
    QTemporaryDir support;
    QStringList printed;
    // What the builder saw when the entry point called it.
    std::vector<QString> seenAtBuild;
    // Starts at 99 so that a builder that was never called cannot pass the check for 0.
    std::size_t accountRequestsAtBuild = 99;
    // The root is owned here; the start-up receives a bare pointer and must not delete it.
    std::unique_ptr<QWidget> root;
    bool offline = false;

    // The window goes first, while the account and the sinks it may use still exist. The body runs
    // before the members are destroyed, so the process-wide state is cleared while the fakes are
    // still alive.
    ~Start() {
        root.reset();
        foundation::AccountAccess::setInstance(nullptr);
        foundation::AppEvents::setSink(nullptr);
        foundation::AppErrors::setSink(nullptr);
        VepraServices::resetForTesting();
    }

    VepraServicesOptions options() {
        VepraServicesOptions o;
        o.traceConfig = trace.config();
        o.traceEnvironment = trace.environment();
        o.authOptions.apiKey = QStringLiteral("mvk_test") + QString(48, QLatin1Char('a'));
        // Offline means a port where nothing listens, so the client meets a real connection
        // failure and the account fake sees no request.
        o.authOptions.baseUrl =
            offline ? QStringLiteral("http://127.0.0.1:%1").arg(testing_support::FakeHttpServer::closedPort())
                    : account.baseUrl();
        o.supportFolder = support.path();
        auto shared = storage;
        // Ignores the file path and gives the same store each time, which is how a second run
        // finds the session of the first.
        o.sessionStorage = [shared](const QString&) { return shared; };
        // Captures `this`, so the Start has to outlive the run that prints through it.
        o.print = [this](const QString& line) { printed << line; };
        return o;
    }

    VepraServices::Builder builder() {
        // A coroutine lambda reads its captures from the closure and not from its own frame, so
        // the closure has to live until the coroutine has ended.
        return [this]() -> QCoro::Task<QWidget*> {
            seenAtBuild.push_back(foundation::AppEvents::sink() ? QStringLiteral("event sink") : QString());
            seenAtBuild.push_back(foundation::AppErrors::sink() ? QStringLiteral("error sink") : QString());
            // The cast tells the brand's own account from some other instance or none.
            seenAtBuild.push_back(std::dynamic_pointer_cast<VepraAccount>(foundation::AccountAccess::instance())
                                      ? QStringLiteral("account")
                                      : QString());
            // Taken inside the builder, because a count read after the run would already include
            // the sign-in.
            accountRequestsAtBuild = account.requests().size();
            root = std::make_unique<QWidget>();
            co_return root.get();
        };
    }

    void run() {
        testing_support::runTask(VepraServices::run(builder(), options()));
        // The run can complete before the sign-in attempt has. The ASSERT leaves only this helper,
        // not the test that called it.
        ASSERT_TRUE(waitUntil([] { return VepraServices::signedInCompleted(); }));
    }

    std::optional<QString> user() {
        // After run() the attempt has ended, so the second is an upper limit and not a wait.
        return testing_support::runTask(VepraServices::signedInUser(std::chrono::seconds(1)));
    }

    QStringList accountPaths() const {
        QStringList out;
        for (const auto& r : account.requests()) out << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        return out;
    }
};

TEST(VepraServices, FirstStartMakesOneAnonymousSessionAfterTheRootIsShown) {
    Start s;
    s.run();
    EXPECT_EQ(s.seenAtBuild, (std::vector<QString>{"event sink", "error sink", "account"}));
    EXPECT_EQ(s.accountRequestsAtBuild, 0u) << "nothing is asked before the root is shown";
    ASSERT_TRUE(s.root);
    EXPECT_TRUE(s.root->isVisible());
    EXPECT_EQ(VepraServices::shownRoot(), s.root.get());
    // The methods are asked for first, since an anonymous session is only requested when the
    // service offers it.
    EXPECT_EQ(s.accountPaths(), (QStringList{"GET /v1/methods", "POST /v1/anonymous"}));
    EXPECT_EQ(s.account.userCount(), 1);

    const std::optional<QString> id = s.user();
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->isEmpty());
    // The first launch goes out once, already under the new user.
    ASSERT_TRUE(s.trace.waitForRequests(QStringLiteral("/api/messages"), 1));
    int firstLaunches = 0;
    for (const auto& r : s.trace.requestsTo(QStringLiteral("/api/messages"))) {
        const auto body = TraceHarness::bodyOf(r);
        // Other messages may arrive as well; only the first launch is counted.
        if (body["message"] != "event: firstLaunch") continue;
        ++firstLaunches;
        EXPECT_EQ(body["user_id"], foundation::Json(id->toStdString()));
    }
    EXPECT_EQ(firstLaunches, 1);
    EXPECT_TRUE(s.printed.isEmpty()) << s.printed.join('\n').toStdString();
    EXPECT_FALSE(VepraServices::startFailed());
}

TEST(VepraServices, RestoredStartSendsNothingAndKnowsTheStoredUser) {
    Start s;
    s.run();
    const std::optional<QString> first = s.user();
    ASSERT_TRUE(first);
    // The second run is measured against this count, because the fake keeps the requests of both.
    const std::size_t before = s.account.requests().size();

    // The next run of the program over the same session store.
    s.root.reset();
    // Stands for a new process: the static state of the start-up and the reporter is dropped,
    // while the session store and the support folder in `s` stay.
    VepraServices::resetForTesting();
    morvek_trace::MorvekTrace::resetForTesting();
    s.seenAtBuild.clear();
    s.run();
    // Not even the methods are asked for when a stored session is found.
    EXPECT_EQ(s.account.requests().size(), before) << s.accountPaths().join(", ").toStdString();
    EXPECT_EQ(s.user(), first);
    EXPECT_EQ(s.account.userCount(), 1);
}

TEST(VepraServices, WithoutTheServiceOneLineNamesTheFailuresTypeAndTheUserIsNone) {
    Start s;
    s.offline = true;
    s.run();
    EXPECT_EQ(s.user(), std::nullopt);
    ASSERT_EQ(s.printed.size(), 1);
    // Only the start of the line is fixed, so the test does not depend on which exception type the
    // failed connection gives.
    EXPECT_TRUE(s.printed.front().startsWith(QStringLiteral("Vepra: anonymous sign-in failed (")))
        << s.printed.front().toStdString();
    EXPECT_FALSE(s.printed.front().contains(QStringLiteral("127.0.0.1"))) << "the type, never the message";
    // A failed sign-in is no failed start: the window opens all the same.
    EXPECT_TRUE(s.root && s.root->isVisible());
}

TEST(VepraServices, NoAnonymousMethodMeansNoSession) {
    Start s;
    // The service answers but offers only passwords, so the attempt ends after this one question.
    // That is a normal outcome and prints nothing.
    s.account.setMethods(FakeAccountService::Json{{"methods", FakeAccountService::Json::array({"password"})}});
    s.run();
    EXPECT_EQ(s.accountPaths(), (QStringList{"GET /v1/methods"}));
    EXPECT_EQ(s.user(), std::nullopt);
    EXPECT_TRUE(s.printed.isEmpty());
}

TEST(VepraServices, ABuilderThatFailsEndsTheStartWithoutAWindowAndKeepsTheReport) {
    Start s;
    VepraServices::Builder failing = []() -> QCoro::Task<QWidget*> {
        throw foundation::StateError(QStringLiteral("no container"));
        // Never reached, but without a co_return the lambda would be no coroutine and would throw
        // at the call instead of when awaited.
        co_return nullptr;
    };
    // Calls the start-up directly, because s.run() would use the working builder.
    testing_support::runTask(VepraServices::run(failing, s.options()));
    EXPECT_TRUE(VepraServices::startFailed());
    EXPECT_EQ(VepraServices::shownRoot(), nullptr);
    // The type name comes first and then the error's own text, which begins with "Bad state: ".
    EXPECT_EQ(s.printed, (QStringList{"Vepra: start failed (StateError: Bad state: no container)"}));
    // Completed after a failure too, so that code waiting for the user is not left hanging.
    EXPECT_TRUE(VepraServices::signedInCompleted());
    EXPECT_EQ(s.account.requests().size(), 0u) << "no sign-in attempt after a failed start";
}

TEST(VepraServices, ASupportFolderThatCannotBeMadeEndsTheStartWithOneLineNamingItAndTellsTheEntryOnce) {
    Start s;
    // A file where the folder should be: nothing can be made or written there.
    const QString inTheWay = s.support.filePath(QStringLiteral("taken"));
    {
        // The inner block closes the file, leaving a plain empty file behind.
        QFile file(inTheWay);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    VepraServicesOptions options = s.options();
    // A path below a plain file, so creating the folder fails however often it is tried.
    options.supportFolder = inTheWay + QStringLiteral("/Vepra");
    int told = 0;
    // Counts instead of setting a flag, so a second call would show.
    options.startFailed = [&told] { ++told; };
    bool built = false;
    VepraServices::Builder builder = [&built]() -> QCoro::Task<QWidget*> {
        built = true;
        co_return nullptr;
    };
    testing_support::runTask(VepraServices::run(builder, options));
    EXPECT_TRUE(VepraServices::startFailed());
    EXPECT_FALSE(built) << "no window is built on a folder that keeps nothing";
    EXPECT_EQ(told, 1);
    ASSERT_EQ(s.printed.size(), 1) << s.printed.join(QLatin1Char('\n')).toStdString();
    // The text after the type name is left open; the folder is looked for separately below.
    EXPECT_TRUE(s.printed.front().startsWith(QStringLiteral("Vepra: start failed (FileSystemException")))
        << s.printed.front().toStdString();
    EXPECT_TRUE(s.printed.front().contains(inTheWay + QStringLiteral("/Vepra"))) << s.printed.front().toStdString();
}

TEST(VepraServices, ABuildWithoutTheServiceKeyOpensTheWindowWithoutAnAccount) {
    Start s;
    VepraServicesOptions options = s.options();
    options.authOptions.apiKey = QStringLiteral("");
    testing_support::runTask(VepraServices::run(s.builder(), options));
    // The attempt counts as ended although none was made, so waiting code goes on here as well.
    ASSERT_TRUE(waitUntil([] { return VepraServices::signedInCompleted(); }));
    EXPECT_FALSE(VepraServices::startFailed());
    EXPECT_TRUE(s.root && s.root->isVisible());
    EXPECT_EQ(s.account.requests().size(), 0u);
    EXPECT_EQ(s.user(), std::nullopt);
    // The missing key is told in one line and is not treated as a failed start.
    EXPECT_EQ(s.printed, (QStringList{"Vepra: no service key in this build; running without an account"}));
}

TEST(VepraServices, TheSignedInUserWaitEndsAtItsLimit) {
    // An attempt completed in an earlier test would answer at once and the limit would never be
    // reached.
    VepraServices::resetForTesting();
    EXPECT_FALSE(VepraServices::signedInCompleted());
    // No run was started, so nothing can complete the wait and only the limit of 1 ms ends it,
    // with none.
    EXPECT_EQ(testing_support::runTask(VepraServices::signedInUser(std::chrono::milliseconds(1))), std::nullopt);
    VepraServices::resetForTesting();
}

TEST(VepraServices, TheSidebarLogoIsTwentySixSquare) {
    Start s;
    // The mark below is asked for through the general brand class, so the start-up has to have run
    // first.
    s.run();
    // The mark has no parent widget, so the test takes ownership and deletes it.
    std::unique_ptr<QWidget> mark(ui::BrandMark::of());
    EXPECT_EQ(mark->objectName(), QStringLiteral("brandLogo"));
    EXPECT_EQ(mark->size(), QSize(26, 26));
    auto* label = qobject_cast<QLabel*>(mark.get());
    ASSERT_TRUE(label);
    // A label of fixed size measures 26 by 26 even without a picture, so the size check alone
    // would miss an absent image.
    EXPECT_FALSE(label->pixmap().isNull()) << "the logo resource is linked in";
}

}  // namespace
}  // namespace brand_vepra
