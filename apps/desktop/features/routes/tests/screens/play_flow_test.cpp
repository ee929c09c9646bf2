// Playing a route from the routes page, driven through its widgets against the fake
// pymobiledevice3, adb and companion app; the one-second tick runs on the harness's scheduler.
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices_providers.h"
#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_map_card.h"
#include "features/routes/presentation/routes_page.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/picker_field.h"
#include "testing/app/app_harness.h"
#include "testing/fake_companion_app.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/map/route_map.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/readout_grid.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/style_util.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using testing_support::AppHarness;
using testing_support::at;
using testing_support::waitUntil;

// The same id goes into the fake phone list and into the expected commands, so the two cannot
// drift apart.
const QString kUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");
const QString kSerial = QStringLiteral("R58N123");

// The tests compare shown texts word for word, so the language is fixed instead of being left to
// the machine.
AppHarness::Options english() {
    AppHarness::Options o;
    o.languageFile = QByteArray(R"({"language":"en"})");
    return o;
}

// The list as the fake tool reports it, with one phone on USB. Both ids take %1, and passing both
// values to a single arg call keeps a percent sign in one of them from being read as a
// placeholder.
QByteArray usbmux(const QString& version) {
    return QStringLiteral(R"([{"ConnectionType": "USB", "DeviceClass": "iPhone", "DeviceName": "Ana's iPhone",
                              "Identifier": "%1", "UniqueDeviceID": "%1", "ProductVersion": "%2"}])")
        .arg(kUdid, version)
        .toUtf8();
}

// A straight line north of the given length.
std::vector<route_core::GeoPoint> line(double meters) {
    // Bearing 0 changes the latitude alone, which lets the tests read progress from a growing
    // latitude.
    const route_core::GeoPoint start = at(52.37, 4.89);
    return {start, route_core::destination(start, 0, meters)};
}

// Holds just a reference to the harness and looks widgets and state up again on each call, so it
// stays right when the page rebuilds its parts. The harness must outlive it, and the routes page
// must be the current one whenever page() or a helper built on it is used.
struct Screen {
    AppHarness& h;
    RoutesPage& page() { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }
    PlayerPanel& panel() { return *page().playerPanel(); }
    PanelControls& controls() { return *panel().controls(); }
    QPushButton* main() { return controls().mainButton(); }
    DesktopPlayback& player() { return h.container().read(desktopPlaybackProvider); }
    DesktopPlaybackStatus status() { return player().state().status; }

    // A start needs both a device in the picker and an enabled main button. On a timeout this
    // returns false, and callers can print the hint text to tell why.
    bool ready() {
        return waitUntil([&] { return !panel().devicePicker()->items().empty() && main()->isEnabled(); });
    }
    // The verb has to equal a whole argument, so "play" finds the play command but not an argument
    // that merely contains those letters. The calls keep the order in which the fake returns them.
    QList<QStringList> toolCalls(const QString& verb) {
        QList<QStringList> found;
        for (const QStringList& call : h.tools().calls("pymobiledevice3")) {
            if (call.contains(verb)) found << call;
        }
        return found;
    }
    // The shown latitude, as the readout writes it.
    QString latitude() {
        // The latitude is the first cell. Without cells the result is an empty string, which
        // differs from any shown latitude.
        const auto& cells = panel().live()->readout()->cells();
        return cells.empty() ? QString() : cells[0].value;
    }
    // A missing map and a map without a position both give no value, so a test that expects a
    // position has to check that there is one.
    std::optional<ui::MapPosition> mapPosition() {
        ui::RouteMap* map = page().mapCard()->map();
        return map ? map->inputs().position : std::nullopt;
    }
    // Moves the harness's scheduler on by one second, so playback advances without real waiting
    // and by a known amount.
    void tick() { h.scheduler().advance(1s); }
    // When the library says the only route was last played, as listed and as stored on disk.
    std::optional<foundation::DateTime> lastPlayed() {
        // The list is null as long as the provider has no value, and it may be empty. Both read as
        // not played, so callers wait on this instead of reading it once.
        const SavedRouteList* list = h.container().read(routesProvider).state().valueOrNull();
        return list && !list->empty() ? list->front().lastPlayedAt : std::nullopt;
    }
    // Asks the repository itself instead of the provider's state, which shows whether the play
    // time was really stored and not just put into the list in memory.
    std::optional<foundation::DateTime> storedLastPlayed() {
        const auto stored = testing_support::runTask(h.container().read(routeRepositoryProvider).list());
        return stored.empty() ? std::nullopt : stored.front().lastPlayedAt;
    }
};

// Walks one full run per iOS version: start, pause, resume, stop, and a second start that fails.
// The versions differ in the command that is expected, while the screen has to behave the same for
// all of them.
TEST(PlayFlow, AnIphonePlaysPausesResumesStopsAndFails) {
    struct Case {
        const char* version;
        QStringList head;  // the play command up to the file
    };
    // Three forms of the play command: 16.7.2 has no dvt part, 17.5 adds dvt and --userspace, and
    // 17.2 passes the phone's id as the value of --tunnel instead of --udid.
    const Case cases[] = {
        {"16.7.2", {"developer", "simulate-location", "play", "--udid", kUdid}},
        {"17.5", {"developer", "dvt", "simulate-location", "play", "--userspace", "--udid", kUdid}},
        {"17.2", {"developer", "dvt", "simulate-location", "play", "--tunnel", kUdid}},
    };
    for (const Case& c : cases) {
        // A failed assertion leaves the whole test, so later versions are not tried; the trace
        // puts the version into the message.
        SCOPED_TRACE(c.version);
        // A new harness per version starts the play count at 0 and the library empty, which the
        // exact counts below depend on.
        AppHarness h(english());
        h.tools().setUsbmuxList(usbmux(QString::fromLatin1(c.version)));
        // iOS 17.0 to 17.3 plays through the tunnel service, which has a tunnel to the phone.
        if (pmd3RouteForIos(QString::fromLatin1(c.version)) == Pmd3Route::tunneld) h.tools().serveTunnel({kUdid});
        ASSERT_TRUE(h.start());
        ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
        // At the 5 km/h chosen below, about 1.39 m a second, 400 m take some 288 s, so the few
        // ticks of this test cannot bring the run to its end.
        testing_support::runTask(h.container().read(routesProvider).addDrawn(QStringLiteral("Canal walk"), line(400)));
        Screen s{h};
        ASSERT_TRUE(s.ready()) << s.controls().hint()->text().toStdString();
        EXPECT_EQ(s.panel().devicePicker()->comboBox()->currentText(), "Ana's iPhone · USB");
        EXPECT_EQ(s.panel().routeName()->text(), "Canal walk");
        EXPECT_FALSE(s.panel().live()->showsReadout());
        EXPECT_TRUE(s.controls().hint()->isHidden()) << "nothing to ask for when a start is allowed";
        // The map opens on the whole route, not on a speck of it.
        ui::RouteMap* map = s.page().mapCard()->map();
        ASSERT_NE(map, nullptr);
        const QPointF from = map->view()->toScreen(line(400).front());
        const QPointF to = map->view()->toScreen(line(400).back());
        EXPECT_TRUE(QRectF(map->rect()).contains(from) && QRectF(map->rect()).contains(to));
        // The line runs north, so its length on screen is the difference in y; more than half the
        // map's height means that the map has zoomed to the route.
        EXPECT_GT(std::abs(to.y() - from.y()), map->height() / 2.0);

        // The speed chip and the repeat control store the route's settings.
        QTest::mouseClick(s.panel().settings()->speedChips()[0], Qt::LeftButton);
        QTest::mouseClick(s.panel().settings()->repeatControl()->segmentButton(1), Qt::LeftButton);
        // These clicks must come before the start, since the chips are disabled while a run is on.
        EXPECT_EQ(h.container().read(desktopPlayerSettingsProvider).state().speed, route_core::SpeedProfile::walk());
        EXPECT_EQ(h.container().read(desktopPlayerSettingsProvider).state().repeat, route_core::PlaybackRepeat::loop);

        QTest::mouseClick(s.main(), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return h.tools().playCount() == 1 && s.status() == DesktopPlaybackStatus::playing; }));
        // value(0) gives an empty list when there is no such call, so the comparisons below fail
        // with a message instead of reading out of range.
        const QStringList play = s.toolCalls("play").value(0);
        // The start of the command is compared argument by argument. The file comes right after it
        // and is checked by its ending, as its folder is not fixed here.
        EXPECT_EQ(play.mid(0, c.head.size()), c.head);
        EXPECT_TRUE(play.value(c.head.size()).endsWith("/route.gpx")) << play.join(' ').toStdString();
        EXPECT_EQ(s.page().title(), "Playing on Ana's iPhone");
        EXPECT_EQ(s.main()->text(), "Pause");
        EXPECT_TRUE(s.controls().stopButton()->isVisible());
        // Nothing that the run plays can change now.
        EXPECT_FALSE(s.panel().devicePicker()->comboBox()->isEnabled());
        EXPECT_FALSE(s.panel().settings()->speedChips()[1]->isEnabled());
        EXPECT_FALSE(s.panel().scenarios()->addChip()->isEnabled());

        // The readout and the map's position follow the tick.
        ASSERT_TRUE(s.panel().live()->showsReadout());
        // The readout and the map are read before the ticks, so both are compared with their own
        // earlier value.
        const QString before = s.latitude();
        const auto startPos = s.mapPosition();
        ASSERT_TRUE(startPos.has_value());
        s.tick();
        s.tick();
        // Two ticks of one second leave the run at sample 2; the readout and the map must have
        // moved along with it.
        EXPECT_EQ(s.player().state().index, 2);
        EXPECT_NE(s.latitude(), before);
        ASSERT_TRUE(s.mapPosition().has_value());
        EXPECT_GT(s.mapPosition()->lat, startPos->lat);

        // Pause: Resume and Stop, the title back to "Routes", the position held.
        QTest::mouseClick(s.main(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.status() == DesktopPlaybackStatus::paused; }));
        EXPECT_EQ(s.main()->text(), "Resume");
        EXPECT_EQ(s.page().title(), "Routes");
        // The text is taken after the pause has gone through, and the tick that follows would
        // change it if the run were still advancing.
        const QString paused = s.latitude();
        s.tick();
        EXPECT_EQ(s.latitude(), paused);
        QTest::mouseClick(s.main(), Qt::LeftButton);
        // Resume starts the tool a second time, so the play count goes to 2; waiting for the
        // status alone would not show that.
        ASSERT_TRUE(
            waitUntil([&] { return h.tools().playCount() == 2 && s.status() == DesktopPlaybackStatus::playing; }));
        EXPECT_EQ(s.page().title(), "Playing on Ana's iPhone");

        EXPECT_FALSE(s.lastPlayed().has_value()) << "not played to its end or stopped yet";
        // Stop clears the phone's simulated location and the readout.
        QTest::mouseClick(s.controls().stopButton(), Qt::LeftButton);
        // The status and the clearing call are awaited together, so the test does not depend on
        // which of them comes first.
        ASSERT_TRUE(
            waitUntil([&] { return s.status() == DesktopPlaybackStatus::idle && !s.toolCalls("clear").isEmpty(); }));
        // A run stopped after it played counts as played.
        ASSERT_TRUE(waitUntil([&] { return s.lastPlayed().has_value(); }));
        ASSERT_TRUE(s.storedLastPlayed().has_value());
        // Compared as milliseconds since the epoch, so any finer part of the time does not count.
        EXPECT_EQ(s.storedLastPlayed()->millisSinceEpoch(), s.lastPlayed()->millisSinceEpoch());
        EXPECT_EQ(s.main()->text(), "Start playback");
        EXPECT_FALSE(s.panel().live()->showsReadout());
        EXPECT_TRUE(s.panel().devicePicker()->comboBox()->isEnabled());

        // A tool that fails ends the run with its error output in red under the start button.
        QTest::mouseClick(s.main(), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return h.tools().playCount() == 3 && s.status() == DesktopPlaybackStatus::playing; }));
        // Ends the third play with exit code 1 and this error output. The line break at its end
        // must not reach the text on screen, as the comparison below shows.
        h.tools().releasePlay(3, 1, "ERROR: Device is locked, unlock it first\n");
        ASSERT_TRUE(waitUntil([&] { return s.status() == DesktopPlaybackStatus::error; }));
        EXPECT_EQ(s.main()->text(), "Start playback");
        EXPECT_TRUE(s.controls().errorText()->isVisible());
        EXPECT_EQ(s.controls().errorText()->text(), "ERROR: Device is locked, unlock it first");
        // The root reports the stopped engine; the screen itself reports nothing more.
        EXPECT_EQ(h.errors(), QStringList{"playback: Playback stopped: ERROR: Device is locked, unlock it first"});
    }
}

// Goes the way of a new user: install the tool on the devices page, look for devices again, then
// play from the routes page. Each stage is awaited because the next one needs its result.
TEST(PlayFlow, AfterInstallAnIphoneOnIos174PlaysWithNoAdministratorStep) {
    // A fresh machine: Python, no pymobiledevice3, and pkexec there but never wanted.
    AppHarness h(english());
    h.tools().install("python3");
    h.tools().remove("pymobiledevice3");
    // With pkexec present, an attempt to use it would be recorded as a call and not just fail
    // because the program is missing.
    h.tools().install("pkexec");
    h.tools().setUsbmuxList(usbmux(QStringLiteral("17.4")));
    ASSERT_TRUE(h.start());
    h.clickTab(DesktopTab::devices);
    h.settle();
    auto* devices = qobject_cast<DevicesPage*>(h.shell().currentPage());
    ASSERT_NE(devices, nullptr);
    ASSERT_TRUE(waitUntil([&] { return devices->toolsCard()->installButton() != nullptr; }));
    QTest::mouseClick(devices->toolsCard()->installButton(), Qt::LeftButton);
    // No longer being busy tells that the install ended, but not how; the button must be gone as
    // well.
    ASSERT_TRUE(waitUntil([&] { return !devices->toolsCard()->busy() && !devices->toolsCard()->installButton(); }));
    QTest::mouseClick(devices->checkAgainButton(), Qt::LeftButton);
    // The phone has to be listed as ready before leaving this page. The list pointer is null until
    // the provider has a value, so it is tested first.
    ASSERT_TRUE(waitUntil([&] {
        const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull();
        return list && list->size() == 1 && list->front().state == DeviceState::ready;
    }));
    h.clickTab(DesktopTab::routes);
    h.settle();
    testing_support::runTask(h.container().read(routesProvider).addDrawn(QStringLiteral("Canal walk"), line(400)));
    Screen s{h};
    ASSERT_TRUE(s.ready()) << s.controls().hint()->text().toStdString();
    // Drops the calls recorded during setup and install, so the python3 and pkexec checks below
    // look at what happens from the start of playback on.
    h.tools().clearCalls();
    QTest::mouseClick(s.main(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.tools().playCount() == 1 && s.status() == DesktopPlaybackStatus::playing; }));
    // The app's own interpreter runs the tool, which makes its own tunnel to the phone.
    const QStringList head{"-m",   "pymobiledevice3", "developer", "dvt", "simulate-location",
                           "play", "--userspace",     "--udid",    kUdid};
    bool ranPrivately = false;
    // python3 may be called for other work too, so one call with this beginning is enough. A call
    // shorter than the expected beginning gives a shorter list and does not match.
    for (const QStringList& call : h.tools().calls("python3"))
        ranPrivately = ranPrivately || call.mid(0, head.size()) == head;
    EXPECT_TRUE(ranPrivately);
    QTest::mouseClick(s.controls().stopButton(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return s.status() == DesktopPlaybackStatus::idle && !s.toolCalls("clear").isEmpty(); }));
    EXPECT_TRUE(h.tools().calls("pkexec").isEmpty()) << "no administrator step";
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Lets a short run reach its end by itself. Unlike Stop, a finished run keeps its last position
// until the user gives the real location back.
TEST(PlayFlow, AFinishedRunOffersPlayAgainAndGivesTheLocationBack) {
    AppHarness h(english());
    h.tools().setUsbmuxList(usbmux(QStringLiteral("16.7.2")));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    // 40 m at 50 km/h: about three seconds.
    testing_support::runTask(h.container().read(routesProvider).addDrawn(QStringLiteral("Short"), line(40)));
    Screen s{h};
    ASSERT_TRUE(s.ready());
    QTest::mouseClick(s.main(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.status() == DesktopPlaybackStatus::playing; }));
    // 50 km/h is about 13.9 m a second, so 40 m take 2.9 s. The loop ends as soon as the status
    // changes, and the limit of ten ticks keeps a run that never finishes from hanging the test.
    for (int i = 0; i < 10 && s.status() == DesktopPlaybackStatus::playing; ++i) s.tick();
    // Checked without a wait because the ticks themselves bring the run to its end; the library
    // entry is written separately and is awaited below.
    ASSERT_EQ(s.status(), DesktopPlaybackStatus::finished);
    EXPECT_EQ(s.main()->text(), "Play again");
    // The library remembers the run, in the list the cards show and in the entry on disk.
    ASSERT_TRUE(waitUntil([&] { return s.lastPlayed().has_value(); }));
    EXPECT_LE(std::abs(foundation::DateTime::now().difference(*s.lastPlayed()).count()), 60'000'000);
    ASSERT_TRUE(s.storedLastPlayed().has_value());
    EXPECT_EQ(s.storedLastPlayed()->millisSinceEpoch(), s.lastPlayed()->millisSinceEpoch());
    EXPECT_TRUE(s.main()->isEnabled());
    EXPECT_FALSE(s.controls().stopButton()->isVisible());
    // Required before going on, because the click further down needs a visible button.
    ASSERT_TRUE(s.controls().giveBackButton()->isVisible());
    EXPECT_EQ(s.controls().giveBackButton()->text(), "Give the iPhone its real location back");
    // The last position stays on the map and in the readout; a finished run is not rerouted.
    EXPECT_TRUE(s.panel().live()->showsReadout());
    EXPECT_TRUE(s.mapPosition().has_value());
    EXPECT_EQ(s.page().mapCard()->caption(), nullptr);

    QTest::mouseClick(s.controls().giveBackButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return s.status() == DesktopPlaybackStatus::idle; }));
    // The whole list is compared, so there must be exactly one clearing call. Finishing by itself
    // has therefore sent none, and the button sent one.
    EXPECT_EQ(s.toolCalls("clear"), (QList<QStringList>{{"developer", "simulate-location", "clear", "--udid", kUdid}}));
    EXPECT_FALSE(s.controls().giveBackButton()->isVisible());
    EXPECT_FALSE(s.mapPosition().has_value());
}

// Here the route goes to the companion app as a request and not to a tool as a command, so the
// test reads the request body to see that the file, speed, repeat and scenario all arrive.
TEST(PlayFlow, AnAndroidPhoneGetsTheSavedRouteWithItsSettings) {
    // Declared before the harness so that it is destroyed after it and still answers while the
    // desktop app shuts down. Its port is also needed for the options below.
    testing_support::FakeCompanionApp app;
    AppHarness h(english());
    // A device line as adb lists it. The picker shows the model with its underscore turned into a
    // space, as "Galaxy A52".
    h.tools().setAdbDevices({kSerial + " device usb:1-1 product:a52q model:Galaxy_A52 device:a52q transport_id:3"});
    h.tools().setAdbPackages(kSerial, {companionPackage()});
    // The fake adb hands out the fake app's own port as the forwarded one, so requests meant for
    // the phone arrive at the fake app.
    h.tools().setOption("adb.forward.port", QByteArray::number(app.port()));
    ASSERT_TRUE(h.start());
    ASSERT_TRUE(waitUntil([&] { return h.app().languageCode() == "en"; }));
    const QByteArray gpx =
        "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"t\"><trk><name>Dyke</name><trkseg>"
        "<trkpt lat=\"52.37\" lon=\"4.89\"/><trkpt lat=\"52.371\" lon=\"4.891\"/><trkpt lat=\"52.372\" lon=\"4.893\"/>"
        "</trkseg></trk></gpx>\n";
    // Importing keeps the bytes under their file name; both are compared with the play request
    // later.
    testing_support::runTask(h.container().read(routesProvider).importBytes(QStringLiteral("dyke.gpx"), gpx));
    Screen s{h};
    ASSERT_TRUE(s.ready()) << s.controls().hint()->text().toStdString();
    EXPECT_EQ(s.panel().devicePicker()->comboBox()->currentText(), "Galaxy A52 · adb");
    // All six kinds can be added for an Android phone, and the iPhone note is gone.
    EXPECT_TRUE(s.panel().scenarios()->iphoneNote()->isHidden());
    QMenu* menu = s.panel().scenarios()->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 6);
    // The entry is picked by its place in the menu, so a change of order there breaks this line
    // and the kind expected in the request.
    menu->actions()[1]->trigger();  // accuracy
    menu->close();
    ASSERT_EQ(s.panel().scenarios()->chips().size(), 1u);
    // The second speed chip and the third repeat segment; they appear in the request as 15.0 and
    // "pingPong".
    QTest::mouseClick(s.panel().settings()->speedChips()[1], Qt::LeftButton);
    QTest::mouseClick(s.panel().settings()->repeatControl()->segmentButton(2), Qt::LeftButton);

    // The app is slow to answer the play request: "Opening Vepra on …" shows meanwhile.
    app.hold("/play");
    QTest::mouseClick(s.main(), Qt::LeftButton);
    // The request has arrived but its answer is held back, so the screen stays in the starting
    // state for as long as the checks below need.
    ASSERT_TRUE(waitUntil([&] { return app.count("/play") == 1; }));
    EXPECT_EQ(s.status(), DesktopPlaybackStatus::starting);
    ASSERT_TRUE(s.controls().openingRow()->isVisible());
    EXPECT_EQ(s.controls().openingLabel()->text(), QStringLiteral("Opening Vepra on Galaxy A52…"));
    EXPECT_EQ(s.main()->text(), "Pause");
    EXPECT_FALSE(s.main()->isEnabled());
    // Stop has to work during the start, when Pause is shown but disabled; otherwise there would
    // be no way out while the phone is slow to answer.
    EXPECT_TRUE(s.controls().stopButton()->isEnabled());
    EXPECT_EQ(s.page().title(), "Routes");
    app.release("/play");
    ASSERT_TRUE(waitUntil([&] { return s.status() == DesktopPlaybackStatus::playing; }));
    EXPECT_FALSE(s.controls().openingRow()->isVisible());
    EXPECT_EQ(s.page().title(), "Playing on Galaxy A52");

    const auto body = app.requestsTo("/play").value(0).json;
    EXPECT_EQ(body["fileName"], "dyke.gpx");
    // The expected value is made from the imported bytes, final line break included, so a file
    // that was parsed and written anew would not match.
    EXPECT_EQ(body["file"], gpx.toBase64().toStdString());
    EXPECT_EQ(body["speed"], 15.0);
    EXPECT_EQ(body["repeat"], "pingPong");
    ASSERT_EQ(body["scenarios"].size(), 1u);
    EXPECT_EQ(body["scenarios"][0]["kind"], "accuracy");

    // Pause and stop go to the app.
    QTest::mouseClick(s.main(), Qt::LeftButton);
    // The count shows that the request reached the app and the status that the desktop took the
    // change over; both are needed before the next click.
    ASSERT_TRUE(waitUntil([&] { return app.count("/pause") == 1 && s.status() == DesktopPlaybackStatus::paused; }));
    QTest::mouseClick(s.controls().stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return app.count("/stop") == 1 && s.status() == DesktopPlaybackStatus::idle; }));
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

}  // namespace
}  // namespace vepra
