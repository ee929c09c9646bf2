/*
 * Builds the ordered list of pictures for the tour: each Shot pairs a numbered name with an
 * optional change to the harness options, an optional action that brings the app to a state, and a
 * check that tells whether the state was reached. The actions work through the app's own
 * providers, router and widgets, while the phones, the clock and the map service behind them are
 * fakes. An action gives up early or lets a wait run out without reporting it, so the check has to
 * catch a state that never came. tourShots only stores these functions, so what they capture must
 * outlive its loops.
 */
#include "tour/tour_shots.h"
#include "tour/directions_shots.h"
#include "tour/tour_checks.h"

#include "app/root/main_window.h"
#include "app/root/ostrivel_desktop_app.h"
#include "features/automation/application/desktop_automation_controller.h"
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices_providers.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/new_route_dialog.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/places_providers.h"
#include "features/places/presentation/desktop_place_joystick.h"
#include "features/places/presentation/places_map_card.h"
#include "features/places/presentation/places_page.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "features/routing/application/routing_providers.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "morvek_push_desktop/inapp_views/in_app_views.h"
#include "route_core/backup/library_backup.h"
#include "route_core/scenario/scenario.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/root_overlay.h"
#include "shell/router/app_router.h"
#include "shell/router/desktop_tab.h"
#include "testing/fake_http_server.h"
#include "testing/geo_points.h"
#include "testing/loopback_http.h"
#include "testing/run_task.h"
#include "ui/map/base_map_layer.h"
#include "ui/map/map_settings.h"
#include "ui/notice/first_launch_gate.h"
#include "ui/notice/first_launch_notice.h"
#include "ui/widgets/joystick.h"

#include <QGraphicsOpacityEffect>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vepra::tour {
namespace {

// An in-app message of the push service, in English with a Persian localization.
morvek_push::MorvekPushInAppMessage tourInAppMessage(const QString& type) {
    using morvek_push::Json;
    // The English content is the message's main content. The "go" button carries an action and a
    // value, "later" has neither, so both kinds of button appear in one picture.
    Json en = {
        {"title", "Ride further"},
        {"body", "Plan longer routes with the new directions, then play them on your phone."},
        {"buttons",
         Json::array({Json{{"id", "go"}, {"text", "Try it"}, {"action", "url"}, {"value", "https://example.com"}},
                      Json{{"id", "later"}, {"text", "Later"}}})}};
    // Has the same keys and button ids as the English content, with only the texts changed. Keep
    // the two in step: the in-app pictures look for either title, so a title changed here must be
    // changed in their check too.
    Json fa = {
        {"title", "مسیرهای بلندتر"},
        {"body", "با مسیریابی تازه مسیرهای بلندتری بسازید و روی گوشی پخش کنید."},
        {"buttons",
         Json::array({Json{{"id", "go"}, {"text", "امتحان کنید"}, {"action", "url"}, {"value", "https://example.com"}},
                      Json{{"id", "later"}, {"text", "بعداً"}}})}};
    // Colours go into both contents, so the banner looks the same in either language. The other
    // types carry none.
    if (type == QLatin1String("banner")) {
        for (Json* c : {&en, &fa}) {
            (*c)["backgroundColor"] = "#1E88E5";
            (*c)["textColor"] = "#FFFFFF";
        }
    }
    // English sits in "content" and Persian in "localizations" under "fa". The language is not
    // chosen here: showInApp passes the app's language code to buildInAppView along with the whole
    // message.
    return morvek_push::MorvekPushInAppMessage::fromJson(
        Json{{"id", "tour"},
             {"type", type.toStdString()},
             {"content", en},
             {"localizations", Json::array({Json{{"locale", "fa"}, {"content", fa}}})}});
}

// Puts the message's view straight onto the app's overlay, with no push service involved, and
// returns once the view has faded in.
void showInApp(testing_support::AppHarness& h, const QString& type) {
    const morvek_push::InAppView view = morvek_push::buildInAppView({}, h.app().languageCode(), tourInAppMessage(type));
    h.app().overlay()->addEntry(view.widget, view.fill);
    // The view may fade in through an opacity effect, and a picture taken midway would show it
    // half transparent. A view without such an effect counts as ready at once.
    testing_support::waitUntil([&] {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.widget->graphicsEffect());
        return !effect || effect->opacity() >= 1.0;
    });
}

// The states of a run that get a picture. playCanalWalk brings the player to one of them, and the
// check in tourShots compares the player's status with the same value.
enum class RunStage { playing, paused, finished, error };

// Finds a button by its object name anywhere in the window. It gives null when there is none, so
// callers test the result before they click.
QPushButton* panelButton(testing_support::AppHarness& h, const char* name) {
    return h.window().findChild<QPushButton*>(QString::fromLatin1(name));
}

// An iPhone plays the canal walk from the player panel's own buttons, brought to `stage`.
void playCanalWalk(testing_support::AppHarness& h, RunStage stage) {
    using namespace std::chrono_literals;
    // The fake tool has to list the phone before the refresh on the next line, since that refresh
    // is what brings it into the app's devices.
    h.tools().setUsbmuxList(R"([{"ConnectionType": "USB", "DeviceClass": "iPhone", "DeviceName": "Ana's iPhone",
        "UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "ProductVersion": "17.5"}])");
    testing_support::runTask(h.container().read(devicesProvider).refresh());
    Routes& routes = h.container().read(routesProvider);
    // Only the finished run needs a route that ends in time. Its two points lie about 65 m apart,
    // so 120 simulated seconds are enough at any average above 0.55 m/s. The three-point route is
    // about 1.3 km long, and a walk is nowhere near its end after 40 seconds.
    const bool shortRun = stage == RunStage::finished;
    testing_support::runTask(routes.addDrawn(
        QStringLiteral("Canal walk"), shortRun
                                          ? std::vector<route_core::GeoPoint>{testing_support::at(52.3731, 4.8928),
                                                                              testing_support::at(52.3727, 4.8935)}
                                          : std::vector<route_core::GeoPoint>{testing_support::at(52.3731, 4.8928),
                                                                              testing_support::at(52.3690, 4.9010),
                                                                              testing_support::at(52.3655, 4.8950)}));
    DesktopPlayerSettings& settings = h.container().read(desktopPlayerSettingsProvider);
    // The settings are left to settle before the speed and the scenario are set, so the changes
    // are made on settled values.
    testing_support::runTask(settings.settled());
    settings.setSpeed(route_core::SpeedProfile::walk());
    settings.addScenario(route_core::Scenario::withDefaults(route_core::ScenarioKind::jitter));
    QPushButton* main = panelButton(h, "playMainButton");
    DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
    // The button turns enabled some time after the phone and the route are there, and a click on a
    // disabled button does nothing. On giving up here the player never starts, and the picture's
    // check fails on its status.
    if (!main || !testing_support::waitUntil([&] { return main->isEnabled(); })) return;
    main->click();
    testing_support::waitUntil([&] { return player.state().status == DesktopPlaybackStatus::playing; });
    // Time moves in steps of one simulated second, and the loop ends as soon as the status is no
    // longer playing. A short run thus stops at its finish, before the 120 steps are used up, and
    // the long one plays 40 seconds so that some of the route lies behind it.
    const int ticks = shortRun ? 120 : 40;
    for (int i = 0; i < ticks && player.state().status == DesktopPlaybackStatus::playing; ++i)
        h.scheduler().advance(1s);
    // Playing and finished need nothing more, as the loop above has already brought the player
    // there. Pausing and failing take effect later than the call that causes them, so both are
    // waited for.
    switch (stage) {
        case RunStage::paused:
            // The same button starts and pauses: this second click finds the player playing.
            main->click();
            testing_support::waitUntil([&] { return player.state().status == DesktopPlaybackStatus::paused; });
            break;
        case RunStage::error:
            h.tools().releasePlay(1, 1);
            testing_support::waitUntil([&] { return player.state().status == DesktopPlaybackStatus::error; });
            break;
        case RunStage::playing:
        case RunStage::finished: break;
    }
}

// A Galaxy phone asked to play the canal walk while its app has not answered yet: the start
// waits between tries, "Opening Vepra on Galaxy A52…", and is still under way when the tour's
// run closes.
void startOnAndroid(testing_support::AppHarness& h) {
    // The serial ties the fake's answers together: the device line, the installed packages and the
    // release must name the same phone.
    const QString serial = QStringLiteral("R58N123");
    h.tools().setAdbDevices({serial + QStringLiteral(" device usb:1-1 model:Galaxy_A52 transport_id:3")});
    h.tools().setAdbPackages(serial, {companionPackage()});
    // The companion app is installed on the phone but does not report that it listens. This is
    // what holds the player in its starting state.
    h.tools().setOption(QStringLiteral("adb.companion.listening"), "false");
    testing_support::runTask(h.container().read(devicesProvider).refresh());
    testing_support::runTask(h.container()
                                 .read(routesProvider)
                                 .addDrawn(QStringLiteral("Canal walk"),
                                           {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010),
                                            testing_support::at(52.3655, 4.8950)}));
    testing_support::runTask(h.container().read(desktopPlayerSettingsProvider).settled());
    QPushButton* main = panelButton(h, "playMainButton");
    // As in playCanalWalk, the click has to wait until the phone and the route have enabled the
    // button.
    if (!main || !testing_support::waitUntil([&] { return main->isEnabled(); })) return;
    main->click();
    DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
    // The first try went unanswered: the start waits for the next.
    testing_support::waitUntil([&] {
        // Both conditions are needed. The status alone could be seen before anything was sent to
        // the phone, while a "broadcast" among the recorded adb calls shows that the first try has
        // gone out.
        const QList<QStringList> calls = h.tools().calls(QStringLiteral("adb"));
        return player.state().status == DesktopPlaybackStatus::starting &&
               std::any_of(calls.begin(), calls.end(),
                           [](const QStringList& c) { return c.contains(QStringLiteral("broadcast")); });
    });
    // Lets the panel catch up with the state, since the check also looks for the phone's name on
    // the screen.
    h.settle();
}

// Reads a file below the corpus folder, whose path is fixed when the program is built. A file that
// is missing or can't be opened gives an empty array, the same as an empty file, so callers test
// for emptiness.
QByteArray corpusFile(const QString& relative) {
    QFile f(QStringLiteral(VEPRA_CORPUS_DIR "/") + relative);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The base map as its service publishes it: the liberty style, its sprites and two real
// OpenMapTiles tiles of Chicago, from a loopback server that lives for the whole tour.
QString baseMapServer() {
    // The static is set up on the first call and reused by later ones, so every caller gets the
    // same address. The application object owns the server, which ends with it.
    static testing_support::FakeHttpServer* server = [] {
        auto* s = new testing_support::FakeHttpServer(qApp);
        s->setHandler([s](const testing_support::RecordedRequest& r) {
            using testing_support::FakeReply;
            // The base is worked out for each request from the server's own URL. The final slash
            // is cut off because the paths joined to it begin with one; with both, the addresses
            // would hold a double slash.
            const QByteArray base = s->url(QStringLiteral("/")).toString().chopped(1).toUtf8();
            if (r.path == QLatin1String("/styles/liberty")) {
                QByteArray style = corpusFile(QStringLiteral("openfreemap-styles/styles/liberty/style.json"));
                // The style names its tile source and sprites through a placeholder domain.
                // Putting this server's base in its place keeps the map's further requests on the
                // loopback server.
                return FakeReply::json(200, style.replace("https://__TILEJSON_DOMAIN__", base));
            }
            // This matches the exact path only and describes the tile source; the tiles themselves
            // lie under "/planet/" and are handled below. The zoom limit of 14 tells the map not
            // to ask for tiles deeper than that.
            if (r.path == QLatin1String("/planet")) {
                return FakeReply::json(200, "{\"tiles\":[\"" + base + "/planet/{z}/{x}/{y}.pbf\"],\"maxzoom\":14}");
            }
            // Starts as a 200 with an empty body, and the branches below fill it in. A branch that
            // finds nothing must change the status itself if it wants to report that.
            FakeReply reply = FakeReply::text(200, {});
            if (r.path.startsWith(QLatin1String("/sprites/ofm_f384/"))) {
                // The request path begins with a slash, so it can be joined to the folder name as
                // it is: the sprites lie in the corpus under the same path as on the service.
                reply.body = corpusFile(QStringLiteral("openfreemap-styles") + r.path);
                reply.contentType = r.path.endsWith(QLatin1String(".png")) ? "image/png" : "application/json";
                // A missing sprite is an error, unlike a missing tile, which is answered below as
                // an empty one.
                if (reply.body.isEmpty()) reply.status = 404;
                return reply;
            }
            // Tile paths read zoom/x/y. At zoom 13 the world is 8192 columns wide, so column 2101
            // begins at longitude 2101 / 8192 × 360 − 180 = −87.671 and ends at −87.627. The
            // "River walk" of the base map's picture runs from −87.668 to −87.630 and so stays
            // inside it.
            if (r.path.startsWith(QLatin1String("/planet/"))) {
                // Nothing mapped beyond the two tiles.
                if (r.path == QLatin1String("/planet/13/2101/3044.pbf"))
                    reply.body = corpusFile(QStringLiteral("omt-tiles/omt-13-2101-3044.mvt"));
                if (r.path == QLatin1String("/planet/14/9384/9577.pbf"))
                    reply.body = corpusFile(QStringLiteral("omt-tiles/omt-14-9384-9577.mvt"));
                reply.contentType = "application/x-protobuf";
                return reply;
            }
            return FakeReply::text(404, "missing");
        });
        return s;
    }();
    // Returned without the final slash too, because the caller appends paths such as "/raster".
    return server->url(QStringLiteral("/")).toString().chopped(1);
}

// An iPhone held near the canals and walked a little north-east with the joystick, the knob
// still pushed, with saved favourites and a recent place in the column.
void holdAndSteer(testing_support::AppHarness& h) {
    using namespace std::chrono_literals;
    using testing_support::at;
    using testing_support::runTask;
    h.tools().setUsbmuxList(R"([{"ConnectionType": "USB", "DeviceClass": "iPhone", "DeviceName": "Ana's iPhone",
        "UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "ProductVersion": "17.5"}])");
    runTask(h.container().read(devicesProvider).refresh());
    // Each call to use records a place and hands it back. The first two are then marked as
    // favourites, and the third is left as it is, so it shows as a recent place.
    Places& places = h.container().read(placesProvider);
    runTask(places.setFavorite(runTask(places.use(at(52.3600, 4.8852), QStringLiteral("Museumplein"))), true));
    runTask(places.setFavorite(runTask(places.use(at(52.3731, 4.8926), QStringLiteral("Dam Square"))), true));
    runTask(places.use(at(52.3667, 4.8945), QStringLiteral("Rembrandtplein")));
    // The page has to be current before it is looked up, as the cast below gives null for any
    // other page.
    h.router().go(tabPath(DesktopTab::places));
    auto* page = qobject_cast<PlacesPage*>(h.shell().currentPage());
    // The map comes into being some time after the page does, so it is waited for before a place
    // is selected on it.
    if (!page || !testing_support::waitUntil([&] { return page->mapCard()->map() != nullptr; })) return;
    h.container().read(selectedPlaceProvider).select(at(52.3702, 4.8952), true, QStringLiteral("Canal corner"));
    // Holding starts from the page's own button, which is clicked only once it is enabled.
    QPushButton* holdHere = page->findChild<QPushButton*>(QStringLiteral("holdHereButton"));
    if (!holdHere || !testing_support::waitUntil([&] { return holdHere->isEnabled(); })) return;
    holdHere->click();
    // The joystick exists only while a place is held, so its appearance also tells that the hold
    // has begun.
    if (!testing_support::waitUntil([&] { return page->mapCard()->joystick() != nullptr; })) return;
    ui::Joystick* pad = page->mapCard()->joystick()->pad();
    // Screen y grows downwards, so (26, −26) is right and up, which is north-east on the map. The
    // knob sits about 37 px from the centre, since √(26² + 26²) ≈ 36.8. It is not let go
    // afterwards: the six simulated seconds below walk the phone on, and the picture shows the
    // knob pushed.
    pad->moveTo(pad->centre() + QPointF(26, -26));
    for (int i = 0; i < 6; ++i) h.scheduler().advance(1s);
    h.settle();
}

}  // namespace

// Lists the pictures in the order of their numbers. A Shot's fields are its name, the change to
// the options, the action, the check and, for some, a window size; null leaves out a step. The
// checks count exact numbers of routes, phones and log entries, so each picture relies on an app
// that starts without those of another.
std::vector<Shot> tourShots() {
    std::vector<Shot> shots;
    int n = 0;
    // Counts up on every call and pads to three digits, so 1 gives "001" and 12 gives "012", and
    // file names sort in tour order. The counter is held by reference, so the add…Shots functions
    // that receive this go on from the same count. A picture put in the middle shifts the numbers
    // of all later ones.
    auto number = [&n] { return QStringLiteral("%1").arg(++n, 3, 10, QLatin1Char('0')); };
    shots.push_back({number() + QStringLiteral("-first-launch-notice"),
                     [](testing_support::AppHarness::Options& o) { o.noticeAccepted = false; }, nullptr,
                     [](testing_support::AppHarness& h) {
                         // The hidden address field tells this state from the no-browser one
                         // further down, where the same field must show.
                         ui::FirstLaunchNotice* notice = h.app().gate()->notice();
                         return notice && notice->isVisible() && !notice->addressField()->isVisible();
                     }});
    for (DesktopTab tab : kDesktopTabs) {
        // Dropping the first character takes the leading slash off the path, which could not stand
        // in a file name. The path is captured by value, because the functions run after this loop
        // has ended.
        const QString path = tabPath(tab);
        shots.push_back({number() + QStringLiteral("-tab-") + path.mid(1), nullptr,
                         [path](testing_support::AppHarness& h) {
                             h.router().go(path);
                             testing_support::waitUntil([&] { return pageLoaded(h); });
                         },
                         [path](testing_support::AppHarness& h) {
                             return h.router().location() == path && h.shell().currentPage()->isVisible() &&
                                    pageLoaded(h);
                         }});
    }
    shots.push_back(
        {number() + QStringLiteral("-routes-library"), nullptr,
         [](testing_support::AppHarness& h) {
             Routes& routes = h.container().read(routesProvider);
             testing_support::runTask(
                 routes.addDrawn(QStringLiteral("Canal walk"),
                                 {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010),
                                  testing_support::at(52.3655, 4.8950)}));
             testing_support::runTask(routes.addDrawn(
                 QStringLiteral("Ring road"), {testing_support::at(52.38, 4.85), testing_support::at(52.35, 4.93)}));
         },
         [](testing_support::AppHarness& h) {
             // Looks at the rows of the list, not at the stored routes, so it passes only once
             // both routes have reached the column.
             auto* page = h.window().findChild<RoutesPage*>();
             return page && page->isVisible() && page->listColumn()->count() == 2;
         }});
    const std::pair<const char*, RunStage> stages[] = {{"-routes-playing", RunStage::playing},
                                                       {"-routes-paused", RunStage::paused},
                                                       {"-routes-finished", RunStage::finished},
                                                       {"-routes-error", RunStage::error}};
    for (const auto& [name, stage] : stages) {
        // A plain copy, as C++17 does not let a lambda capture a structured binding. It is
        // captured by value and stays valid after the loop.
        const RunStage at = stage;
        shots.push_back(
            {number() + QString::fromLatin1(name), nullptr,
             [at](testing_support::AppHarness& h) { playCanalWalk(h, at); },
             [at](testing_support::AppHarness& h) {
                 const DesktopPlaybackStatus status = h.container().read(desktopPlaybackProvider).state().status;
                 switch (at) {
                     case RunStage::playing: return status == DesktopPlaybackStatus::playing;
                     case RunStage::paused: return status == DesktopPlaybackStatus::paused;
                     case RunStage::finished: return status == DesktopPlaybackStatus::finished;
                     case RunStage::error:
                         // An error must also be visible to the user: the status alone is not
                         // enough for this picture.
                         return status == DesktopPlaybackStatus::error && showsNamed(h, QStringLiteral("playError"));
                 }
                 // Each stage returns above; this satisfies the compiler, which can't rule out
                 // other values of the enum.
                 return false;
             }});
    }
    shots.push_back(
        {number() + QStringLiteral("-routes-starting-android"), nullptr, startOnAndroid,
         [](testing_support::AppHarness& h) {
             // In English the whole message up to the phone's name is looked for, in Persian only
             // the name, which is written the same in both languages.
             return h.container().read(desktopPlaybackProvider).state().status == DesktopPlaybackStatus::starting &&
                    showsText(h, QStringLiteral("Opening Vepra on Galaxy A52"), QStringLiteral("Galaxy A52"));
         }});
    shots.push_back({number() + QStringLiteral("-routes-editing"), nullptr,
                     [](testing_support::AppHarness& h) {
                         Routes& routes = h.container().read(routesProvider);
                         // The saved route is kept because the editor starts from it. Its four
                         // points leave room for one more on the line between the second and the
                         // third.
                         const route_core::SavedRoute saved = testing_support::runTask(routes.addDrawn(
                             QStringLiteral("Canal walk"),
                             {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010),
                              testing_support::at(52.3655, 4.8950), testing_support::at(52.3620, 4.8890)}));
                         RouteEditor& editor = h.container().read(routeEditorProvider);
                         testing_support::runTask(editor.start(saved));
                         // One point added on the line and selected: undo and save are on.
                         editor.insert(testing_support::at(52.3672, 4.8982));
                         h.settle();
                     },
                     [](testing_support::AppHarness& h) {
                         auto* save = h.window().findChild<QPushButton*>(QStringLiteral("editSave"));
                         // Save being enabled proves that the inserted point counts as a change;
                         // the edit bar alone would show for an untouched route as well.
                         return showsNamed(h, QStringLiteral("editBar")) && save && save->isEnabled();
                     }});
    shots.push_back({number() + QStringLiteral("-new-route-drawing"), nullptr,
                     [](testing_support::AppHarness& h) {
                         Routes& routes = h.container().read(routesProvider);
                         testing_support::runTask(routes.addDrawn(
                             QStringLiteral("Canal walk"),
                             {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010)}));
                         h.settle();
                         auto* page = h.window().findChild<RoutesPage*>();
                         if (!page) return;
                         page->newRouteButton()->click();
                         NewRouteDialog* dialog = nullptr;
                         testing_support::waitUntil([&] {
                             // The dialog may open a little after the click, so the predicate
                             // looks for it again each time and keeps what it found. If the wait
                             // runs out the pointer is null, and the action stops there.
                             return (dialog = qobject_cast<NewRouteDialog*>(QApplication::activeModalWidget())) !=
                                    nullptr;
                         });
                         if (!dialog) return;
                         for (const auto& [lat, lng] : {std::pair{52.3728, 4.8935}, std::pair{52.3714, 4.8992},
                                                        std::pair{52.3701, 4.8958}, std::pair{52.3693, 4.9004}}) {
                             dialog->add(testing_support::at(lat, lng));
                         }
                         h.settle();
                     },
                     [](testing_support::AppHarness&) {
                         auto* dialog = qobject_cast<NewRouteDialog*>(QApplication::activeModalWidget());
                         // Four points are added above, and the check expects exactly four. Change
                         // the two together.
                         return dialog && dialog->isVisible() && dialog->points().size() == 4;
                     }});
    addDetourShots(shots, number);
    for (const QString& type :
         {QStringLiteral("modal"), QStringLiteral("card"), QStringLiteral("banner"), QStringLiteral("fullscreen")}) {
        // The type is copied into the action, since the list it comes from is gone when the action
        // runs. The check is the same for all four types, as they share one title.
        shots.push_back({number() + QStringLiteral("-in-app-") + type, nullptr,
                         [type](testing_support::AppHarness& h) { showInApp(h, type); },
                         [](testing_support::AppHarness& h) {
                             return showsText(h, QStringLiteral("Ride further"), QStringLiteral("مسیرهای بلندتر"));
                         }});
    }
    shots.push_back(
        {number() + QStringLiteral("-automation-on"), nullptr,
         [](testing_support::AppHarness& h) {
             Routes& routes = h.container().read(routesProvider);
             testing_support::runTask(
                 routes.addDrawn(QStringLiteral("Canal walk"),
                                 {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010)}));
             h.router().go(tabPath(DesktopTab::automation));
             // The control server must be on before the requests below are sent to its port.
             testing_support::runTask(h.container().read(desktopAutomationControllerProvider).setEnabled(true));
             // Four requests with one path repeated and one that names no real resource. The check
             // wants four log entries, so a repeated request and an unknown path each have to
             // leave their own line.
             for (const char* request : {"GET /devices", "GET /state", "GET /nowhere", "GET /state"}) {
                 // The empty line at the end closes the request's headers, without which the
                 // server would wait for more. "Connection: close" asks it to hang up after its
                 // answer.
                 testing_support::rawExchange(
                     h.controlPort(),
                     QByteArray(request) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
             }
         },
         [](testing_support::AppHarness& h) {
             const DesktopAutomationState& s = h.container().read(desktopAutomationControllerProvider).state();
             return s.listening && s.log.size() == 4 && showsNamed(h, QStringLiteral("requestLog"));
         }});
    // The base map draws the corpus style and tiles; a checkout without them leaves this picture out.
    if (QFileInfo::exists(QStringLiteral(VEPRA_CORPUS_DIR "/omt-tiles/omt-13-2101-3044.mvt"))) {
        // The number is taken only inside this branch. Where the corpus is missing, every later
        // picture gets a number one lower.
        shots.push_back({number() + QStringLiteral("-routes-base-map"),
                         [](testing_support::AppHarness::Options& o) {
                             // The map's addresses are set before the app starts, so its first
                             // requests already go to the loopback server. The override below
                             // turns the map tiles on for this picture.
                             ui::MapSettings::current().styleServiceBase = baseMapServer();
                             ui::MapSettings::current().rasterTileBase = baseMapServer() + QStringLiteral("/raster");
                             o.configure = [](ProviderContainer& c) {
                                 c.override(showMapTilesProvider,
                                            [](ProviderContainer&) { return std::make_unique<bool>(true); });
                             };
                         },
                         [](testing_support::AppHarness& h) {
                             // Across the one Chicago tile of zoom 13, so the map opens on it.
                             testing_support::runTask(
                                 h.container()
                                     .read(routesProvider)
                                     .addDrawn(QStringLiteral("River walk"), {testing_support::at(41.9000, -87.6680),
                                                                              testing_support::at(41.8880, -87.6500),
                                                                              testing_support::at(41.8750, -87.6300)}));
                             // No running jobs is also true before the first one starts, so the
                             // wait asks for a started job as well. Placed labels then show that
                             // the tiles were read and laid out, not merely fetched.
                             testing_support::waitUntil([&h] {
                                 auto* base = h.window().findChild<ui::BaseMapLayer*>();
                                 ui::VectorTileLayer* tiles = base ? base->vectorLayer() : nullptr;
                                 return tiles && tiles->jobsStarted() > 0 && tiles->jobsRunning() == 0 &&
                                        !tiles->placedLabels().isEmpty();
                             });
                         },
                         [](testing_support::AppHarness& h) {
                             auto* base = h.window().findChild<ui::BaseMapLayer*>();
                             ui::VectorTileLayer* tiles = base ? base->vectorLayer() : nullptr;
                             return base && tiles && !tiles->placedLabels().isEmpty();
                         }});
    } else {
        // The missing corpus is only reported, and the tour goes on with its other pictures.
        std::fprintf(stderr, "screenshot_tour: no corpus at %s: the base map's picture is left out\n",
                     VEPRA_CORPUS_DIR);
    }
    shots.push_back(
        {number() + QStringLiteral("-places-holding"), nullptr, holdAndSteer, [](testing_support::AppHarness& h) {
             return showsNamed(h, QStringLiteral("placeJoystick")) && showsNamed(h, QStringLiteral("holdingPill"));
         }});
    shots.push_back({number() + QStringLiteral("-devices-states"), nullptr,
                     [](testing_support::AppHarness& h) {
                         // The fakes are all set before the refreshes below, which read them.
                         // Three iPhones and two Android phones cover different states: two
                         // connected by USB, one over the network, one not paired, one with
                         // developer mode off and one Android phone not yet authorized.
                         testing_support::FakeTools& tools = h.tools();
                         tools.install(QStringLiteral("python3"));
                         tools.setUsbmuxList(R"([
                             {"UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "DeviceName": "Ana's iPhone", "ProductVersion": "17.4", "ConnectionType": "USB"},
                             {"UniqueDeviceID": "00008030-000A1B2C3D4E", "DeviceName": "Work iPhone", "ProductVersion": "16.7", "ConnectionType": "USB"},
                             {"UniqueDeviceID": "00008120-0011AA22BB33", "DeviceName": "Test iPhone", "ProductVersion": "17.0", "ConnectionType": "Network"}
                         ])");
                         tools.setDeveloperMode(QStringLiteral("00008110-001A2B3C4D5E6F70"), "true\n");
                         // This phone answers with no output, an error text and exit code 1, where
                         // the others print "true" or "false".
                         tools.setDeveloperMode(QStringLiteral("00008030-000A1B2C3D4E"), "",
                                                "ERROR Device is not paired with this host\n", 1);
                         tools.setDeveloperMode(QStringLiteral("00008120-0011AA22BB33"), "false\n");
                         tools.setAdbDevices({QStringLiteral("R58N123 device usb:1-1 model:Galaxy_A52 transport_id:3"),
                                              QStringLiteral("HUAWEI1 unauthorized usb:1-3 transport_id:5")});
                         tools.setAdbPackages(QStringLiteral("R58N123"), {companionPackage()});
                         tools.setOption(QStringLiteral("adb.release.R58N123"), "14");
                         // The tools are looked up before the devices are scanned, so the scan
                         // works with python3 already found.
                         testing_support::runTask(h.container().read(toolchainProvider).refresh());
                         Devices& devices = h.container().read(devicesProvider);
                         testing_support::runTask(devices.refresh());
                         // A refresh during the first scan only makes that scan run once more.
                         testing_support::waitUntil([&devices] {
                             // There is no list until a scan has given a value, so null is tested
                             // first. Five is the three iPhones plus the two adb lines; the
                             // unpaired and the unauthorized phone count too.
                             const DeviceList* list = devices.state().valueOrNull();
                             return list && list->size() == 5;
                         });
                         h.router().go(tabPath(DesktopTab::devices));
                         // The page has to be laid out first: before that, the scroll bar's
                         // maximum would not yet cover the full content.
                         h.settle();
                         // The phones are the point of this picture.
                         if (auto* scroll = h.shell().currentPage()->findChild<QScrollArea*>()) {
                             scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                         }
                     },
                     [](testing_support::AppHarness& h) {
                         const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull();
                         return h.router().currentTab() == DesktopTab::devices && list && list->size() == 5 &&
                                showsText(h, QStringLiteral("Work iPhone"));
                     }});
    shots.push_back({number() + QStringLiteral("-settings-routing-in-use"), nullptr,
                     [](testing_support::AppHarness& h) {
                         // Two services get a key, so the settings card has more than one to show.
                         RoutingKey& key = h.container().read(routingKeyProvider);
                         testing_support::runTask(
                             key.save(route_core::RoutingService::regional, QStringLiteral("service.neshan.key")));
                         testing_support::runTask(
                             key.save(route_core::RoutingService::graphhopper, QStringLiteral("gh-0c9f27a1")));
                         h.router().go(tabPath(DesktopTab::settings));
                     },
                     [](testing_support::AppHarness& h) {
                         return h.router().currentTab() == DesktopTab::settings &&
                                showsNamed(h, QStringLiteral("routingSettingsCard")) &&
                                h.container().read(routingKeyProvider).state().hasValue();
                     }});
    shots.push_back(
        {number() + QStringLiteral("-routes-backup-found"), nullptr,
         [](testing_support::AppHarness& h) {
             // The route is saved first because the backup needs its stored bytes. It stays in the
             // library, so the backup holds a route that is already there.
             Routes& routes = h.container().read(routesProvider);
             const route_core::SavedRoute walk = testing_support::runTask(
                 routes.addDrawn(QStringLiteral("Canal walk"),
                                 {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010)}));
             route_core::Place home;
             home.id = QStringLiteral("home");
             home.name = QStringLiteral("Home");
             home.lat = 52.37;
             home.lng = 4.89;
             // The backup is made in memory with one place and one route, the route as a pair of
             // its bytes and its saved entry. The fixed time keeps the content the same from run
             // to run.
             const QByteArray zip = route_core::LibraryBackup::write(
                 foundation::DateTime::local(2025, 3, 5, 9, 30), {home},
                 {{testing_support::runTask(h.container().read(routeRepositoryProvider).bytes(walk)), walk}});
             // The answer is queued before the import button is clicked, so the file dialog finds
             // it waiting and no real one is needed.
             h.openDialog().answers.append(vepra::PickedFile{QStringLiteral("Vepra backup 2025-03-05.zip"), zip});
             // There is no navigation before this, so it counts on the app opening on the routes
             // page. On any other page the cast gives null and the check fails.
             auto* page = qobject_cast<RoutesPage*>(h.shell().currentPage());
             if (!page) return;
             page->importButton()->click();
             testing_support::waitUntil([&h] {
                 auto* dialog = h.window().findChild<QWidget*>(QStringLiteral("backupFoundDialog"));
                 return dialog && dialog->isVisible();
             });
         },
         [](testing_support::AppHarness& h) { return showsNamed(h, QStringLiteral("backupFoundDialog")); }});
    addDirectionsShots(shots, number);
    addStateShots(shots, number);
    addFlowShots(shots, number);
    // The first-launch notice where no browser opened the terms: their address to copy.
    shots.push_back({number() + QStringLiteral("-first-launch-notice-no-browser"),
                     [](testing_support::AppHarness::Options& o) { o.noticeAccepted = false; },
                     [](testing_support::AppHarness& h) {
                         // Must be set before the click, which is when the app tries to open the
                         // terms.
                         h.opener().noBrowser = true;
                         ui::FirstLaunchGate* gate = h.app().gate();
                         if (!gate->notice()) return;
                         gate->notice()->termsButton()->click();
                         // The address field appears only after the browser has failed to open, so
                         // the picture waits for it.
                         testing_support::waitUntil([&] { return gate->notice()->addressField()->isVisible(); });
                         h.settle();
                     },
                     [](testing_support::AppHarness& h) {
                         ui::FirstLaunchNotice* notice = h.app().gate()->notice();
                         return notice && notice->isVisible() && notice->addressField()->isVisible();
                     }});
    // Every page in a small window: half of a 1366 px screen, and the least size.
    for (const QSize size : {QSize(683, 600), QSize(MainWindow::kMinWidth, MainWindow::kMinHeight)}) {
        for (DesktopTab tab : kDesktopTabs) {
            const QString path = tabPath(tab);
            // With 683 by 600 the name reads "-small-683x600-" followed by the tab's path without
            // its slash. The size is also passed as the Shot's last field, which the other
            // pictures in this function leave out.
            shots.push_back(
                {number() + QStringLiteral("-small-%1x%2-").arg(size.width()).arg(size.height()) + path.mid(1), nullptr,
                 [path](testing_support::AppHarness& h) {
                     // The long name tests how a narrow column copes with text that does not fit.
                     // The second route runs about 190 km against some 700 m for the first, so the
                     // distances differ widely in length and scale too.
                     Routes& routes = h.container().read(routesProvider);
                     testing_support::runTask(
                         routes.addDrawn(QStringLiteral("Canal walk along the old harbour and the museums"),
                                         {testing_support::at(52.3731, 4.8928), testing_support::at(52.3690, 4.9010)}));
                     testing_support::runTask(
                         routes.addDrawn(QStringLiteral("Coast road"),
                                         {testing_support::at(37.37, -122.2103), testing_support::at(38.8, -121.0)}));
                     h.router().go(path);
                     testing_support::waitUntil([&] { return pageLoaded(h); });
                 },
                 [path, size](testing_support::AppHarness& h) {
                     // The size must match exactly. A page whose content forces the window wider
                     // or higher than asked fails here instead of giving a picture of the wrong
                     // size.
                     return h.window().size() == size && h.router().location() == path && pageLoaded(h);
                 },
                 size});
        }
    }
    // Comes last, so its pictures take the highest numbers and adding to them leaves the earlier
    // names as they are.
    addNarrowShots(shots, number);
    return shots;
}

}  // namespace vepra::tour
