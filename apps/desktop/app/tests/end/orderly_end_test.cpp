// The marker of faking phones, the give-back after a crash and the orderly end, through the
// whole application against the fake pymobiledevice3, adb and companion app.
#include "app/root/fake_location_guard.h"
#include "app/root/orderly_end.h"
#include "app/root/ostrivel_desktop_app.h"
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices_providers.h"
#include "features/editing/presentation/discard_changes_dialog.h"
#include "features/phone/application/phone_sessions.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/playback/application/desktop_playback.h"
#include "features/playback/data/fake_location_marker.h"
#include "features/routes/application/routes_providers.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "foundation/storage/atomic_file.h"
#include "route_core/geo/geodesy.h"
#include "shell/overlay/snack_host.h"
#include "testing/app/app_harness.h"
#include "testing/fake_companion_app.h"
#include "testing/geo_points.h"
#include "testing/no_process_runner.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <chrono>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using testing_support::AppHarness;
using testing_support::at;
using testing_support::FakeTools;
using testing_support::runTask;
using testing_support::waitUntil;

const QString kUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");
const QString kSerial = QStringLiteral("R58N123");

AppHarness::Options inLanguage(const char* code) {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":")") + code + "\"}";
    return o;
}

QByteArray usbmux(const QString& version) {
    return QStringLiteral(
               R"([{"ConnectionType": "USB", "DeviceName": "Ana's iPhone", "UniqueDeviceID": "%1", "ProductVersion": "%2"}])")
        .arg(kUdid, version)
        .toUtf8();
}

// One run of the application with an iPhone and, when asked, an Android phone listed.
struct AppRun {
    explicit AppRun(const char* language = "en") : h(inLanguage(language)) {
        h.tools().setOption("adb.forward.port", QByteArray::number(companion.port()));
        h.tools().setAdbPackages(kSerial, {companionPackage()});
    }

    void listIphone(const char* version = "16.7.2") { h.tools().setUsbmuxList(usbmux(QString::fromLatin1(version))); }
    void listAndroid(bool listed = true) {
        h.tools().setAdbDevices(
            listed ? QStringList{kSerial + " device usb:1-1 product:a52q model:Galaxy_A52 device:a52q transport_id:3"}
                   : QStringList{});
    }
    void rescan() { runTask(h.container().read(devicesProvider).refresh()); }

    std::optional<Device> device(const QString& id) {
        std::optional<Device> found;
        waitUntil([&] {
            if (const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull()) {
                for (const Device& d : *list) {
                    if (d.id == id && d.state == DeviceState::ready) found = d;
                }
            }
            return found.has_value();
        });
        return found;
    }

    QString markerPath() const { return fakeLocationMarkerPath(h.supportPath()); }
    std::vector<MarkedPhone> marked() const { return readFakeLocationMarker(markerPath()); }
    int clears() {
        int n = 0;
        for (const QStringList& call : h.tools().calls("pymobiledevice3")) n += call.contains("clear") ? 1 : 0;
        return n;
    }
    bool unforwarded() {
        for (const QStringList& call : h.tools().calls("adb")) {
            if (call.contains("forward") && call.contains("--remove")) return true;
        }
        return false;
    }

    DesktopPlayback& player() { return h.container().read(desktopPlaybackProvider); }
    DesktopPlaceHold& hold() { return h.container().read(desktopPlaceHoldProvider); }

    // Plays a saved route on the phone until it plays.
    void play(const Device& phone) {
        Routes& routes = h.container().read(routesProvider);
        const route_core::GeoPoint start = at(52.37, 4.89);
        const route_core::SavedRoute saved =
            runTask(routes.addDrawn(QStringLiteral("Canal walk"), {start, route_core::destination(start, 0, 900)}));
        const route_core::GeoRoute route = runTask(h.container().read(routeRepositoryProvider).load(saved));
        runTask(player().play(phone, route, saved));
        ASSERT_EQ(player().state().status, DesktopPlaybackStatus::playing)
            << player().state().error.value_or("").toStdString();
    }

    // Plays on the iPhone, then ends within 300 ms while the phone never answers its clear.
    std::optional<OrderlyEnd::Outcome> endWhileTheClearHangs() {
        listIphone();
        EXPECT_TRUE(h.start());
        const std::optional<Device> iphone = device(kUdid);
        EXPECT_TRUE(iphone);
        if (!iphone) return std::nullopt;
        play(*iphone);
        h.tools().hang("pymobiledevice3", "clear-" + kUdid);
        return OrderlyEnd(h.container(), std::chrono::milliseconds(300)).finish();
    }

    testing_support::FakeCompanionApp companion;
    AppHarness h;
};

TEST(FakeLocationMarker, ARunOrAHoldMarksItsPhoneUntilItsStopHasTheLocationBack) {
    AppRun run;
    run.listIphone();
    run.listAndroid();
    ASSERT_TRUE(run.h.start());
    const std::optional<Device> iphone = run.device(kUdid);
    const std::optional<Device> android = run.device(kSerial);
    ASSERT_TRUE(iphone && android);
    EXPECT_FALSE(QFile::exists(run.markerPath())) << "nothing is marked while nothing fakes";

    run.play(*iphone);
    EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kUdid, DevicePlatform::ios, FakeKind::route}}));
    runTask(run.player().stop());
    EXPECT_FALSE(QFile::exists(run.markerPath()));

    ASSERT_EQ(runTask(run.hold().hold(*android, at(52.37, 4.89), QStringLiteral("Dam"))), std::nullopt);
    EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kSerial, DevicePlatform::android, FakeKind::place}}));
    // A route on the other phone replaces the hold, which drops its place without telling.
    run.play(*iphone);
    EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kUdid, DevicePlatform::ios, FakeKind::route}}));
    runTask(run.player().stop());
    EXPECT_FALSE(QFile::exists(run.markerPath()));
}

TEST(OrderlyEnd, AHeldAndroidPhoneGetsTheAppsStopAndItsForwardGoesBeforeTheEndCompletes) {
    AppRun run;
    run.listAndroid();
    ASSERT_TRUE(run.h.start());
    const std::optional<Device> android = run.device(kSerial);
    ASSERT_TRUE(android);
    ASSERT_EQ(runTask(run.hold().hold(*android, at(52.37, 4.89), QStringLiteral("Dam"))), std::nullopt);

    OrderlyEnd end(run.h.container());
    const OrderlyEnd::Outcome outcome = end.finish();
    EXPECT_TRUE(outcome.told);
    EXPECT_EQ(outcome.phones, QStringList{"Galaxy A52"});
    EXPECT_LE(outcome.took, OrderlyEnd::kBound);
    EXPECT_EQ(run.companion.count("/stop"), 1);
    EXPECT_TRUE(run.unforwarded());
    EXPECT_FALSE(QFile::exists(run.markerPath()));
    EXPECT_TRUE(end.finished());
    EXPECT_EQ(end.finish().phones, outcome.phones) << "once";
    EXPECT_EQ(run.companion.count("/stop"), 1);
}

TEST(OrderlyEnd, AnIphoneRunEndsWithItsClearInItsFormAndNoTrackLeft) {
    // Before iOS 17, from 17.4 with the tool's own tunnel, and 17.0 to 17.3 through the service.
    const std::pair<const char*, QStringList> forms[] = {
        {"16.7.2", {"developer", "simulate-location", "clear", "--udid", kUdid}},
        {"17.5", {"developer", "dvt", "simulate-location", "clear", "--userspace", "--udid", kUdid}},
        {"17.2", {"developer", "dvt", "simulate-location", "clear", "--tunnel", kUdid}},
    };
    for (const auto& [version, form] : forms) {
        SCOPED_TRACE(version);
        AppRun run;
        run.listIphone(version);
        run.h.tools().serveTunnel({kUdid});
        ASSERT_TRUE(run.h.start());
        const std::optional<Device> iphone = run.device(kUdid);
        ASSERT_TRUE(iphone);
        run.play(*iphone);
        const QString tmp = QDir::tempPath();
        ASSERT_FALSE(QDir(tmp).entryList({"vepra_*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        const OrderlyEnd::Outcome outcome = OrderlyEnd(run.h.container()).finish();
        EXPECT_TRUE(outcome.told);
        EXPECT_EQ(outcome.phones, QStringList{"Ana's iPhone"});
        EXPECT_EQ(run.clears(), 1);
        const QStringList clear = run.h.tools().calls("pymobiledevice3").last();
        EXPECT_EQ(clear, form) << clear.join(' ').toStdString();
        EXPECT_TRUE(QDir(tmp).entryList({"vepra_*"}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QFile::exists(run.markerPath()));
    }
}

// From iOS 17.4 the end's clear is one request on the helper the run played over: no tool start
// and no new tunnel stand between the end and the phone.
TEST(OrderlyEnd, AnIphoneRunOverTheHelperEndsWithOneClearOnItsOpenChannel) {
    VEPRA_NEEDS_SHELL_FAKES();
    AppHarness::Options o = inLanguage("en");
    QString helper;
    o.configure = [&helper](ProviderContainer& c) {
        c.override(helperLauncherProvider, [&helper](ProviderContainer&) {
            return std::make_unique<HelperLauncher>([&helper] {
                return std::optional<ToolCommand>(ToolCommand{helper, {}});
            });
        });
    };
    AppHarness h(o);
    h.tools().install("vepra_location");
    helper = h.tools().toolPath("vepra_location");
    h.tools().setOption("helper.delay", "0.05");
    h.tools().setUsbmuxList(usbmux(QStringLiteral("17.5")));
    ASSERT_TRUE(h.start());
    std::optional<Device> iphone;
    ASSERT_TRUE(waitUntil([&] {
        if (const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull()) {
            for (const Device& d : *list) {
                if (d.id == kUdid && d.state == DeviceState::ready) iphone = d;
            }
        }
        return iphone.has_value();
    }));
    DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
    const route_core::GeoPoint start = at(52.37, 4.89);
    route_core::GeoRoute route;
    route.name = QStringLiteral("Canal walk");
    route.points = {start, route_core::destination(start, 0, 900)};
    runTask(player.play(*iphone, route, std::nullopt));
    ASSERT_EQ(player.state().status, DesktopPlaybackStatus::playing) << player.state().error.value_or("").toStdString();
    EXPECT_EQ(readFakeLocationMarker(fakeLocationMarkerPath(h.supportPath())),
              (std::vector<MarkedPhone>{{kUdid, DevicePlatform::ios, FakeKind::route}}));
    h.tools().clearCalls();

    const OrderlyEnd::Outcome outcome = OrderlyEnd(h.container()).finish();
    EXPECT_TRUE(outcome.told);
    EXPECT_EQ(outcome.phones, QStringList{"Ana's iPhone"});
    const QList<FakeTools::HelperRecord> told = h.tools().helperTold(kUdid);
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(told.last().words, QStringList{"clear"});
    EXPECT_EQ(h.tools().calls("pymobiledevice3").size(), 0) << "a tool start stood between the end and the phone";
    EXPECT_FALSE(QFile::exists(fakeLocationMarkerPath(h.supportPath())));
    // Seen, not judged: the bench and the note carry the figure.
    ::testing::Test::RecordProperty("orderly_end_ms", static_cast<int>(outcome.took.count()));
}

// Unplugged while a route plays: the phone's session ends with it, and the run says so instead
// of holding on to a phone that is gone.
TEST(PhoneUnplugged, ARouteThatPlaysFailsWithThePhonesSentenceAndHoldsNothing) {
    AppRun run;
    run.listIphone("17.5");
    run.h.tools().setOption("play.mode", "no-exit");
    run.h.tools().setOption("play.seconds", "gate");
    ASSERT_TRUE(run.h.start());
    const std::optional<Device> iphone = run.device(kUdid);
    ASSERT_TRUE(iphone);
    run.play(*iphone);
    ASSERT_TRUE(waitUntil([&] { return run.h.tools().playPid(1).has_value(); }));
    const qint64 playing = *run.h.tools().playPid(1);
    run.h.tools().setUsbmuxList("[]");
    run.rescan();
    ASSERT_TRUE(waitUntil([&] { return run.player().state().status == DesktopPlaybackStatus::error; }));
    EXPECT_EQ(run.player().state().error, "The iPhone is not connected.");
    EXPECT_TRUE(waitUntil([&] { return !testing_support::processAlive(playing); }));
    EXPECT_EQ(run.h.container().read(phoneSessionsProvider).find(kUdid), nullptr);
    runTask(run.player().stop());
    EXPECT_EQ(run.player().state().status, DesktopPlaybackStatus::idle);
}

// A phone that never answers holds the end up no longer than its bound and stays marked.
TEST(OrderlyEnd, APhoneThatDoesNotAnswerCannotHoldTheEndUpAndStaysMarked) {
    AppRun run;
    const std::optional<OrderlyEnd::Outcome> ended = run.endWhileTheClearHangs();
    ASSERT_TRUE(ended && !HasFailure());
    const OrderlyEnd::Outcome& outcome = *ended;
    EXPECT_FALSE(outcome.told);
    EXPECT_GE(outcome.took, 300ms);
    EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kUdid, DevicePlatform::ios, FakeKind::route}}));
}

// An end cut short by its bound leaves the stop still waiting on the phone; when the program is
// gone before that stop ends, nothing of it may resume into the ended program.
TEST(OrderlyEnd, AStopStillWaitingWhenTheProgramGoesResumesIntoNothing) {
    qint64 hungClear = 0;
    {
        AppRun run;
        const std::optional<OrderlyEnd::Outcome> ended = run.endWhileTheClearHangs();
        ASSERT_TRUE(ended && !HasFailure());
        ASSERT_FALSE(ended->told);
        ASSERT_TRUE(
            waitUntil([&] { return run.h.tools().hangingChild(QStringLiteral("pymobiledevice3")).has_value(); }));
        hungClear = *run.h.tools().hangingChild(QStringLiteral("pymobiledevice3"));
    }
    // The clear's own limit ends the hung tool after the program is gone; the loop then delivers
    // that end to what was still waiting on it.
    ASSERT_TRUE(waitUntil([&] { return !testing_support::processAlive(hungClear); }, std::chrono::minutes(2)));
    AppRun next;
    next.listIphone();
    ASSERT_TRUE(next.h.start());
    EXPECT_TRUE(next.device(kUdid));
    EXPECT_TRUE(next.h.errors().isEmpty()) << next.h.errors().join('\n').toStdString();
}

// A clear the phone refused ends the run all the same, but the phone still shows the route: it
// stays marked, and the next start gives it back.
TEST(OrderlyEnd, APhoneThatRefusedItsClearStaysMarkedForTheNextStart) {
    AppRun run;
    run.listIphone();
    ASSERT_TRUE(run.h.start());
    const std::optional<Device> iphone = run.device(kUdid);
    ASSERT_TRUE(iphone);
    run.play(*iphone);
    run.h.tools().respond("pymobiledevice3", "clear-" + kUdid, {},
                          testing_support::FakeTools::pmd3ErrorRecord(QStringLiteral("Device is locked")));
    const OrderlyEnd::Outcome outcome = OrderlyEnd(run.h.container()).finish();
    EXPECT_TRUE(outcome.told);
    EXPECT_GE(run.clears(), 1);
    EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kUdid, DevicePlatform::ios, FakeKind::route}}));
}

TEST(OrderlyEnd, WithNothingPlayingNothingIsAskedOfAPhone) {
    AppRun run;
    run.listIphone();
    ASSERT_TRUE(run.h.start());
    ASSERT_TRUE(run.device(kUdid));
    const OrderlyEnd::Outcome outcome = OrderlyEnd(run.h.container()).finish();
    EXPECT_TRUE(outcome.phones.isEmpty());
    EXPECT_TRUE(outcome.told);
    EXPECT_EQ(run.clears(), 0);
}

// A tool check that reports the tunnel service as running once started (or from the outset, as
// one the user started), and counts the requests to end it.
class TunnelProbe final : public ToolchainProbe {
public:
    TunnelProbe(ProcessRunner& runner, bool runningAlready) : ToolchainProbe(runner), running(runningAlready) {}
    QCoro::Task<ToolchainStatus> check() override { co_return ToolchainStatus{}.withTunnelRunning(running); }
    QCoro::Task<ProcessResult> startTunnel() override {
        running = true;
        co_return ProcessResult{0, {}, {}};
    }
    QCoro::Task<bool> shutdownTunnel() override {
        ++shutdowns;
        running = false;
        co_return true;
    }
    bool running;
    int shutdowns = 0;
};

// The elevated, hidden tunnel service this run started would outlive the program: the end asks
// it to stop. One the user started stays.
TEST(OrderlyEnd, TheTunnelServiceThisRunStartedEndsWithIt) {
    for (const bool startedHere : {true, false}) {
        SCOPED_TRACE(startedHere ? "started by this run" : "started by the user");
        testing_support::NoRunner runner;
        TunnelProbe* probe = nullptr;
        AppHarness::Options o;
        o.configure = [&](ProviderContainer& c) {
            c.override(toolchainProbeProvider, [&](ProviderContainer&) -> std::unique_ptr<ToolchainProbe> {
                auto made = std::make_unique<TunnelProbe>(runner, !startedHere);
                probe = made.get();
                return made;
            });
        };
        AppHarness h(o);
        ASSERT_TRUE(h.start());
        Toolchain& toolchain = h.container().read(toolchainProvider);
        if (startedHere) {
            // The start settles on the run's scheduler before it asks the service.
            auto starting = testing_support::startTask(toolchain.startTunnel());
            ASSERT_TRUE(waitUntil([&] {
                h.scheduler().advance(2s);
                return starting.finished();
            }));
            EXPECT_EQ(starting.result(), std::nullopt);
        }
        ASSERT_TRUE(probe);
        OrderlyEnd(h.container()).finish();
        EXPECT_EQ(probe->shutdowns, startedHere ? 1 : 0);
    }
}

// What a crash left marked is given back once each phone is listed ready, with a snack; a phone
// not seen stays marked.
TEST(GiveBackAfterACrash, EachMarkedPhoneGetsItsLocationBackOnceListedAndTheSnackSaysSo) {
    struct Case {
        const char* language;
        QString iphoneText;
        QString androidText;
    };
    const Case cases[] = {
        {"en", QStringLiteral("Vepra ended unexpectedly last time. Ana's iPhone reports its real location again."),
         QStringLiteral("Vepra ended unexpectedly last time. Galaxy A52 reports its real location again.")},
        {"fa",
         QStringLiteral("وپرا بار پیش ناگهان بسته شد. \u2068Ana's iPhone\u2069 دوباره موقعیت واقعی\u200Cاش را نشان "
                        "می\u200Cدهد."),
         QStringLiteral("وپرا بار پیش ناگهان بسته شد. \u2068Galaxy A52\u2069 دوباره موقعیت واقعی\u200Cاش را نشان "
                        "می\u200Cدهد.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        AppRun run(c.language);
        writeFakeLocationMarker(run.markerPath(), {{kUdid, DevicePlatform::ios, FakeKind::route},
                                                   {kSerial, DevicePlatform::android, FakeKind::place}});
        run.listIphone("17.5");
        ASSERT_TRUE(run.h.start());
        ASSERT_TRUE(waitUntil([&] { return run.clears() == 1; })) << "the listed iPhone first";
        const QStringList clear = run.h.tools().calls("pymobiledevice3").last();
        EXPECT_EQ(clear,
                  (QStringList{"developer", "dvt", "simulate-location", "clear", "--userspace", "--udid", kUdid}));
        ASSERT_TRUE(waitUntil([&] { return run.h.snacks().currentText() == c.iphoneText; }))
            << run.h.snacks().currentText().toStdString();
        EXPECT_TRUE(run.h.snacks().persistent()) << "a snack that stays: the window may have started hidden";
        EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kSerial, DevicePlatform::android, FakeKind::place}}));
        EXPECT_EQ(run.companion.count("/stop"), 0) << "a phone not listed waits";

        run.listAndroid();
        run.rescan();
        ASSERT_TRUE(waitUntil([&] { return run.companion.count("/stop") == 1; }));
        EXPECT_TRUE(waitUntil([&] { return run.unforwarded(); }));
        EXPECT_TRUE(waitUntil([&] { return run.h.snacks().currentText() == c.androidText; }))
            << run.h.snacks().currentText().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !QFile::exists(run.markerPath()); }));
        run.rescan();
        EXPECT_EQ(run.companion.count("/stop"), 1) << "each phone once";
    }
}

// Drawn where a user sees it: inside the window it shows in, with its dark fill on that window's
// picture.
bool snackOnScreen(const SnackHost* snack, QWidget* window) {
    if (!snack || snack->window() != window || !snack->isVisible()) return false;
    const QRect inWindow(snack->mapTo(window, QPoint()), snack->size());
    if (!window->rect().contains(inWindow)) return false;
    const QImage shot = window->grab().toImage();
    return qGray(shot.pixel(inWindow.topLeft() + QPoint(6, inWindow.height() / 2))) < 60;
}

// Shown in a window of its own beside a small dialog, inside the window the dialog opened over
// and clear of the dialog's box, drawn dark.
bool snackBesideDialog(SnackHost* snack, QWidget* dialog, QWidget* window) {
    if (!snack || !snack->isVisible() || !snack->isWindow()) return false;
    const QRect at(snack->mapToGlobal(QPoint()), snack->size());
    const QRect box(dialog->mapToGlobal(QPoint()), dialog->size());
    const QRect area(window->mapToGlobal(QPoint()), window->size());
    if (!area.contains(at) || at.intersects(box)) return false;
    const QImage shot = snack->grab().toImage();
    return qGray(shot.pixel(6, shot.height() / 2)) < 60;
}

// The give-back snack shows on the window, and over a dialog that is open when the phone comes.
TEST(GiveBackAfterACrash, TheSnackIsSeenOnTheWindowAndOverADialogOnTop) {
    for (const char* language : {"en", "fa"}) {
        SCOPED_TRACE(language);
        AppRun run(language);
        writeFakeLocationMarker(run.markerPath(), {{kUdid, DevicePlatform::ios, FakeKind::route},
                                                   {kSerial, DevicePlatform::android, FakeKind::place}});
        run.listIphone("17.5");
        ASSERT_TRUE(run.h.start());
        ASSERT_TRUE(waitUntil([&] { return !run.h.snacks().currentText().isEmpty(); }));
        run.h.settle();
        EXPECT_TRUE(snackOnScreen(&run.h.snacks(), &run.h.window()));

        auto asking = testing_support::startTask(DiscardChangesDialog::ask(&run.h.window()));
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget* dialog = QApplication::activeModalWidget();
        const QString before = run.h.snacks().currentText();
        run.listAndroid();
        run.rescan();
        ASSERT_TRUE(waitUntil([&] { return run.companion.count("/stop") == 1; }));
        SnackHost* over = SnackHost::of(dialog);
        ASSERT_NE(over, nullptr);
        ASSERT_TRUE(waitUntil([&] { return over->currentText().contains(QStringLiteral("Galaxy A52")); }))
            << over->currentText().toStdString();
        run.h.settle();
        EXPECT_TRUE(snackBesideDialog(over, dialog, &run.h.window())) << "the message stands beside the dialog's box";
        EXPECT_EQ(run.h.snacks().currentText(), before) << "nothing new behind the dialog";
        qobject_cast<QDialog*>(dialog)->reject();
        ASSERT_TRUE(waitUntil([&] { return asking.finished(); }));
    }
}

TEST(GiveBackAfterACrash, AGiveBackThatFailsKeepsTheMarkForTheNextStartAndSaysNothing) {
    AppRun run;
    writeFakeLocationMarker(run.markerPath(), {{kUdid, DevicePlatform::ios, FakeKind::route}});
    run.listIphone();
    run.h.tools().respond("pymobiledevice3", "clear-" + kUdid, {},
                          testing_support::FakeTools::pmd3ErrorRecord(QStringLiteral("Device is locked")));
    ASSERT_TRUE(run.h.start());
    ASSERT_TRUE(waitUntil([&] { return run.clears() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !run.h.errors().isEmpty(); }));
    EXPECT_TRUE(run.h.errors().last().contains("Device is locked")) << run.h.errors().join('\n').toStdString();
    EXPECT_EQ(run.h.snacks().currentText(), QString());
    EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kUdid, DevicePlatform::ios, FakeKind::route}}));
}

// A marked phone that this run plays on again is this run's to give back: its stop does it.
TEST(GiveBackAfterACrash, APhoneThatPlaysAgainIsThisRunsToGiveBack) {
    AppRun run;
    writeFakeLocationMarker(run.markerPath(), {{kSerial, DevicePlatform::android, FakeKind::route}});
    // Listed, but without the companion app it is not ready: nothing is given back yet.
    run.h.tools().setAdbPackages(kSerial, {});
    run.listAndroid();
    ASSERT_TRUE(run.h.start());
    ASSERT_TRUE(waitUntil([&] { return run.h.container().read(devicesProvider).state().hasValue(); }));
    EXPECT_EQ(run.companion.count("/stop"), 0);
    run.h.tools().setAdbPackages(kSerial, {companionPackage()});
    const Device android{kSerial,
                         QStringLiteral("Galaxy A52"),
                         DevicePlatform::android,
                         QStringLiteral("14"),
                         QStringLiteral("adb"),
                         DeviceState::ready};
    run.play(android);
    EXPECT_EQ(run.marked(), (std::vector<MarkedPhone>{{kSerial, DevicePlatform::android, FakeKind::route}}));
    EXPECT_TRUE(run.h.container().read(fakeLocationGuardProvider).left().empty());
    runTask(run.player().stop());
    EXPECT_FALSE(QFile::exists(run.markerPath()));
    run.rescan();
    EXPECT_EQ(run.companion.count("/stop"), 1) << "told once, by its own stop";
}

}  // namespace
}  // namespace vepra
