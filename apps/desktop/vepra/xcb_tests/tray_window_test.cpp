// Tray mode on a real X server (Xvfb): whether a notification area answers is Qt's own finding
// here, and the window is really mapped, exposed and withdrawn.
#include "app/root/main_window.h"
#include "brand_vepra/services/vepra_services.h"
#include "foundation/account/account_access.h"
#include "foundation/events/app_errors.h"
#include "foundation/events/app_events.h"
#include "morvek_push_desktop/background/desktop_background.h"
#include "morvek_push_desktop/facade/morvek_push_desktop.h"
#include "testing/app/app_harness.h"
#include "testing/run_task.h"
#include "testing/trace_harness.h"
#include "vepra_push.h"
#include "window_presence.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <memory>

namespace {

using testing_support::AppHarness;
using testing_support::runTask;
using testing_support::startTask;
using testing_support::waitUntil;

// A notification area as X sees one: a client owning the system tray selection of screen 0.
// Docking requests are never answered, which is all Qt needs to find the tray.
class FakeTrayHost {
public:
    // Each early return leaves owned_ false, so a failed connection or atom lookup shows up as a
    // failed owned() check in the test and not as a wrong finding about Qt.
    FakeTrayHost() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        // The window is never mapped; it exists because a selection's owner is a window. 1 by 1 is
        // the smallest size X accepts, as a zero width or height is an error.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // The length sent leaves out the terminating zero: the array has 20 bytes, the atom name
        // 19. The 0 before it (only_if_exists) makes the server create the atom if no client has
        // named it yet.
        const char name[] = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr);
        if (!atom) return;
        // This request has no reply, so asking for the owner afterwards is what proves it worked.
        // Waiting for that answer also flushes the queued requests, so the window and the
        // selection are in place on the server when the constructor returns.
        xcb_set_selection_owner(connection_, window_, atom->atom, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
        owned_ = owner && owner->owner == window_;
        free(owner);
        free(atom);
    }
    // Disconnecting makes the server destroy the window and drop its selection, so the
    // notification area lasts exactly as long as this object.
    ~FakeTrayHost() { xcb_disconnect(connection_); }
    bool owned() const { return owned_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    bool owned_ = false;
};

// A widget has no window handle until its native window is created, so one that was never shown
// counts as not exposed. Unlike isVisible(), which changes within the call, exposure follows
// events from the X server.
bool exposed(QWidget& window) { return window.windowHandle() && window.windowHandle()->isExposed(); }

// Both cases make the same hidden start and differ only in whether a tray host exists, so the host
// alone decides between staying shown and hiding.
TEST(TrayOnARealDisplay, AHiddenStartHidesOnlyWhenATrayAnswersAndCloseThenHidesUntilQuit) {
    struct Case {
        bool trayHost;
    };
    // Without a host first: Qt keeps a tray it has once found for the rest of the process.
    for (const Case c : {Case{false}, Case{true}}) {
        // Declared first in the loop body and so destroyed last: the selection stays owned until
        // the background, its tray icon and the harness are gone.
        std::unique_ptr<FakeTrayHost> host;
        if (c.trayHost) {
            host = std::make_unique<FakeTrayHost>();
            ASSERT_TRUE(host->owned());
        }
        EXPECT_EQ(QSystemTrayIcon::isSystemTrayAvailable(), c.trayHost);

        AppHarness h;
        ASSERT_TRUE(h.start());
        QWidget& window = h.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << "the window is exposed with its first frame";

        // The callbacks below hold these two by reference, so they are declared before the objects
        // that keep the callbacks.
        int quits = 0;
        QStringList printed;
        morvek_push::DesktopBackgroundOptions o;
        // Finishes at once and changes nothing, so the test registers no start with the session.
        o.launchAtStartup = [](QString) -> QCoro::Task<void> { co_return; };
        QPixmap icon(18, 18);
        // A new QPixmap has undefined contents until it is filled.
        icon.fill(Qt::blue);
        o.icon = QIcon(icon);
        // Quit only counts here, so the process lives on and the state after it can be checked.
        o.quit = [&] { ++quits; };
        o.print = [&](const QString& line) { printed << line; };
        auto background = std::make_shared<morvek_push::DesktopBackground>(&window, std::move(o));

        QTemporaryDir support;
        morvek_push::MorvekPushEnvironment env;
        env.supportFolder = support.path();
        env.toasts = [] { return std::unique_ptr<morvek_push::ToastBackend>(); };
        morvek_push::MorvekPushDesktopConfig config;
        config.appId = QStringLiteral("app.vepra.test.desktop");
        config.apiKey = QStringLiteral("mvk_test") + QString(48, QLatin1Char('a'));
        config.baseUrl = QStringLiteral("http://127.0.0.1:1");
        auto client = std::make_shared<morvek_push::MorvekPushDesktop>(config, env);
        vepra::VepraPushContext context;
        context.window = &window;
        // The same object the test drives below, so the tray clicks and menu items act on the
        // window this start has hidden.
        context.background = background;
        context.languageCode = [] { return QStringLiteral("en"); };
        context.print = [&](const QString& line) { printed << line; };
        context.signedInPatience = std::chrono::milliseconds(1);
        runTask(vepra::VepraPush::start({QStringLiteral("--hidden")}, client, context), std::chrono::seconds(60));

        if (!c.trayHost) {
            EXPECT_TRUE(window.isVisible());
            EXPECT_TRUE(exposed(window)) << "nobody could bring a hidden window back";
            EXPECT_TRUE(printed.contains(
                QStringLiteral("Vepra: tray not set up (no notification area is available; the window stays shown)")))
                << printed.join('\n').toStdString();
            EXPECT_TRUE(window.close()) << "without tray mode a close closes";
            // close() returns before the server has reported the withdrawal, hence the wait.
            EXPECT_TRUE(waitUntil([&] { return !exposed(window); }));
            continue;
        }

        EXPECT_TRUE(background->ready());
        EXPECT_TRUE(waitUntil([&] { return !exposed(window); })) << "hidden once the tray is up";
        EXPECT_FALSE(window.isVisible());

        // The fake host never docks the icon, so there is nothing on screen to click; the signal
        // is emitted in its place. From here each step starts from the state the last one left:
        // hidden, shown, hidden, shown, quit.
        emit background->trayIcon()->activated(QSystemTrayIcon::Trigger);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window)) << "the tray icon brings it back";

        EXPECT_FALSE(window.close()) << "a close request only hides";
        EXPECT_TRUE(waitUntil([&] { return !exposed(window); }));
        background->onTrayMenuItemClick(QStringLiteral("open"));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));

        // Quit is found by position, so an entry added after it in the menu would be triggered
        // here instead.
        QAction* quit = background->menu()->actions().last();
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        EXPECT_EQ(quits, 1);
        EXPECT_FALSE(window.isVisible()) << "Quit really closes the window";
        EXPECT_FALSE(background->trayIcon()->isVisible());
    }
}

// The start-up's own order: the window is built unseen, shown by the start-up, and its first
// frame (what tray mode and a hidden start wait for) is its first exposure on the display.
TEST(FirstFrame, TheWindowIsUnseenUntilTheStartShowsItAndTheFirstFrameIsItsExposure) {
    testing_support::TraceHarness trace;
    QTemporaryDir support;
    QStringList printed;
    brand_vepra::VepraServicesOptions options;
    options.traceConfig = trace.config();
    options.traceEnvironment = trace.environment();
    options.authOptions.apiKey = QStringLiteral("");
    options.supportFolder = support.path();
    options.print = [&](const QString& line) { printed << line; };

    QWidget window;
    // All start as true, the failing value, so a builder that never runs cannot pass the checks
    // below.
    struct Seen {
        bool visible = true;
        bool exposed = true;
        bool frameBeforeShow = true;
    } atBuild;
    // Empty means the first frame never came, which the final comparison tells apart from a frame
    // that came while the window was unexposed.
    std::optional<bool> exposedAtFirstFrame;
    // Kept outside the builder because the wait must outlast it: the window is shown only after
    // the builder has returned.
    std::optional<testing_support::StartedTask<void>> frame;
    brand_vepra::VepraServices::Builder builder = [&]() -> QCoro::Task<QWidget*> {
        window.move(10, 10);
        window.resize(1280, 720);
        // As the push glue does from inside the builder: wait for the first frame.
        auto waiting = [](QWidget* w, std::optional<bool>& seen) -> QCoro::Task<void> {
            // The window and the result come in as parameters, not captures: the lambda object is
            // gone after this statement, while a coroutine keeps its parameters in its own frame.
            auto first = vepra::firstFrameOf(w, std::chrono::seconds(60));
            co_await std::move(first);
            seen = w->windowHandle() && w->windowHandle()->isExposed();
        }(&window, exposedAtFirstFrame);
        frame.emplace(startTask(std::move(waiting)));
        atBuild.visible = window.isVisible();
        atBuild.exposed = exposed(window);
        atBuild.frameBeforeShow = frame->finished();
        co_return &window;
    };
    runTask(brand_vepra::VepraServices::run(std::move(builder), std::move(options)), std::chrono::seconds(60));

    EXPECT_FALSE(atBuild.visible);
    EXPECT_FALSE(atBuild.exposed);
    EXPECT_FALSE(atBuild.frameBeforeShow) << "no frame before the window is shown";
    EXPECT_TRUE(window.isVisible()) << "the start-up shows it";
    // The start may return before the exposure event arrives. The test on frame comes first, as
    // reading an optional the builder never filled would be undefined.
    ASSERT_TRUE(frame && waitUntil([&] { return frame->finished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(exposedAtFirstFrame, std::optional<bool>(true)) << "the first frame is the first exposure";
    EXPECT_EQ(brand_vepra::VepraServices::shownRoot(), &window);
    EXPECT_FALSE(brand_vepra::VepraServices::startFailed()) << printed.join('\n').toStdString();

    window.hide();
    // These are set through static calls and would otherwise carry over into a later test in this
    // process.
    foundation::AccountAccess::setInstance(nullptr);
    foundation::AppEvents::setSink(nullptr);
    foundation::AppErrors::setSink(nullptr);
    brand_vepra::VepraServices::resetForTesting();
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets need the application object, so it is made before any test runs and outlives them
    // all. It also takes Qt's own options out of argv before the test library reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
