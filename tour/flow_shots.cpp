// The states a user reaches through each page's own flows, with the fakes answering: the
// language left to the system, the account signed in and refused, backups at work and their
// answers, failed imports, the menus and tooltips while a route plays, a filter that matches
// nothing, a long name, the open device picker, a speed of one's own, Android's scenarios, the
// detour menu, a reroute without a routing service, the edit refusals, the New route questions,
// a place search that finds nothing, a selected place, the tools installing, failing, checking
// and starting, the copied command, and every page at 700 px wide.
#include "tour/tour_checks.h"
#include "tour/tour_shots.h"

#include "features/account/presentation/email_sign_in_dialog.h"
#include "features/backup/presentation/backup_settings_card.h"
#include "features/common/application/common_providers.h"
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices.h"
#include "features/devices/application/devices_providers.h"
#include "features/devices/presentation/device_row.h"
#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/edit_bar.h"
#include "features/editing/presentation/new_route_dialog.h"
#include "features/places/application/places_providers.h"
#include "features/places/presentation/place_card.h"
#include "features/places/presentation/place_search_bar.h"
#include "features/places/presentation/places_map_card.h"
#include "features/places/presentation/places_page.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/route_list_model.h"
#include "features/routes/presentation/route_map_card.h"
#include "features/routes/presentation/routes_page.h"
#include "features/toolchain/application/toolchain_providers.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/backup/library_backup.h"
#include "route_core/library/route_repository.h"
#include "route_core/scenario/scenario.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/picker_field.h"
#include "shell/language/app_language_setting.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"
#include "shell/router/desktop_tab.h"
#include "testing/failing_blob_store.h"
#include "testing/fake_companion_app.h"
#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/map/map_view.h"
#include "ui/map/route_map.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/card_list_view.h"
#include "ui/widgets/code_block.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/routes_search_field.h"
#include "ui/widgets/status_pill.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <memory>

namespace vepra::tour {
namespace {

using namespace std::chrono_literals;
using testing_support::AppHarness;
using testing_support::at;
using testing_support::runTask;
using testing_support::waitUntil;

// One phone in the form of the usbmux list. Its UniqueDeviceID is written out again further down,
// where the developer mode answer, the hanging check and the device row are set up or looked up by
// it, so the two have to change together.
constexpr const char* kIphone = R"([{"ConnectionType": "USB", "DeviceClass": "iPhone", "DeviceName": "Ana's iPhone",
    "UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "ProductVersion": "17.5"}])";

// Three points making a line of about 1.3 km. play() runs one minute of it: at 5 km/h that is some
// 83 m, so the route is still far from its end when the picture is taken. A much shorter line
// could finish first and leave nothing playing.
std::vector<route_core::GeoPoint> canal() { return {at(52.3731, 4.8928), at(52.3690, 4.9010), at(52.3655, 4.8950)}; }

RoutesPage* routesPage(AppHarness& h) { return h.window().findChild<RoutesPage*>(); }

// Adds a drawn route through the app's own library and returns it as saved, id included. The steps
// end in order: the route is stored, the player settings have settled, the window has caught up.
// Callers often change the speed or the scenarios right after, and this keeps those changes from
// meeting work still under way.
route_core::SavedRoute addRoute(AppHarness& h, const QString& name,
                                std::vector<route_core::GeoPoint> points = canal()) {
    const route_core::SavedRoute route = runTask(h.container().read(routesProvider).addDrawn(name, std::move(points)));
    runTask(h.container().read(desktopPlayerSettingsProvider).settled());
    h.settle();
    return route;
}

// The phones the fakes list, once a scan has found them all: a refresh during the first scan
// only makes that scan run once more.
void refreshDevices(AppHarness& h) {
    // The fake tools must list their phones before this is called, as the scan asks them. If none
    // turns up the wait gives up and the function still returns; the caller's next wait or the
    // shot's check is what notices.
    Devices& devices = h.container().read(devicesProvider);
    runTask(devices.refresh());
    const auto listed = [&] {
        // The state may hold no list yet, in which case valueOrNull gives null, and that counts as
        // not listed just like an empty list.
        const DeviceList* list = devices.state().valueOrNull();
        return list && !list->isEmpty();
    };
    waitUntil(listed);
}

DesktopPlayback& player(AppHarness& h) { return h.container().read(desktopPlaybackProvider); }

// The canal walk plays on the iPhone, a minute in.
route_core::SavedRoute play(AppHarness& h) {
    // The phone is listed before the scan and the route is added before the play button is looked
    // at, since the button needs both something to play and something to play it on. The speed is
    // set before the click so that playback starts at a walk.
    h.tools().setUsbmuxList(kIphone);
    refreshDevices(h);
    const route_core::SavedRoute walk = addRoute(h, QStringLiteral("Canal walk"));
    h.container().read(desktopPlayerSettingsProvider).setSpeed(route_core::SpeedProfile::walk());
    auto* main = h.window().findChild<QPushButton*>(QStringLiteral("playMainButton"));
    // Gives the route back even when playback could not start. Callers don't test for that here:
    // the shots that need it ask playing() in their checks, so a start that failed shows up there.
    if (!main || !waitUntil([&] { return main->isEnabled(); })) return walk;
    main->click();
    waitUntil([&] { return player(h).state().status == DesktopPlaybackStatus::playing; });
    // Sixty steps of one second on the harness's scheduler, not a real minute of waiting. Small
    // steps let the playback go through its ticks one after another, where a single jump of 60 s
    // would hand it the whole minute at once.
    for (int i = 0; i < 60; ++i) h.scheduler().advance(1s);
    h.settle();
    return walk;
}

// The scenarios' note that an iPhone takes only some of them.
bool iphoneNoted(PanelScenarios& scenarios) { return scenarios.iphoneNote() && scenarios.iphoneNote()->isVisible(); }

bool playing(AppHarness& h) { return player(h).state().status == DesktopPlaybackStatus::playing; }

// The pointer rests on `w` (at `local`, its centre unless said) until its tooltip shows.
void hover(QWidget* w, std::optional<QPoint> local = std::nullopt) {
    // Null is let through so that callers can pass the result of findChild straight in.
    if (!w) return;
    const QPoint p = local.value_or(w->rect().center());
    // Sends the event that Qt itself sends once the pointer has rested, so there is no delay to
    // wait out and the real pointer doesn't move. It goes directly to the widget, which also works
    // for a disabled button. `p` is in the widget's own coordinates, and the global position tells
    // Qt where to put the tooltip.
    QHelpEvent tip(QEvent::ToolTip, p, w->mapToGlobal(p));
    QCoreApplication::sendEvent(w, &tip);
}

// Waits for the snack a flow raises; true when one shows.
bool waitForSnack(AppHarness& h) {
    // Returns as soon as a snack has text, whatever the text says. Most flows ignore the result
    // and leave it to the shot's check to look for the words it expects.
    return waitUntil([&] { return !snackText(h).isEmpty(); });
}

// `card` is the object name of the widget to bring into view, in Latin-1. The page is settled
// before the search because its widgets may not be there right after go(), and once more after
// scrolling. A name that is not found leaves the page unscrolled; it is not an error here.
void openSettings(AppHarness& h, const char* card) {
    h.router().go(tabPath(DesktopTab::settings));
    h.settle();
    auto* scroll = h.shell().currentPage()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    QWidget* target = h.shell().currentPage()->findChild<QWidget*>(QString::fromLatin1(card));
    // Keeps 24 px above and below the card where there is room, and asks for no margin at the
    // sides.
    if (scroll && target) scroll->ensureWidgetVisible(target, 0, 24);
    h.settle();
}

BackupSettingsCard* backupCard(AppHarness& h) { return h.window().findChild<BackupSettingsCard*>(); }

// Goes through the settings page and its button as a user would. Another kind of modal window
// casts to null, so the wait goes on until the sign-in dialog itself is active. Returns null if it
// never is, and callers stop there.
EmailSignInDialog* openSignIn(AppHarness& h) {
    openSettings(h, "accountSettingsCard");
    if (auto* signIn = h.window().findChild<QPushButton*>(QStringLiteral("accountSignIn"))) signIn->click();
    EmailSignInDialog* dialog = nullptr;
    waitUntil(
        [&] { return (dialog = qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget())) != nullptr; });
    return dialog;
}

// A small GPX track with two points, the fewest that make a line. `name` goes into the XML as it
// stands, so it has to be plain text without markup characters. UTF-8 fits because the XML
// declaration names no encoding and UTF-8 is then the default.
QByteArray gpx(const QString& name) {
    return "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><name>" +
           name.toUtf8() +
           "</name><trkseg><trkpt lat=\"52.37\" lon=\"4.89\"/><trkpt lat=\"52.371\" lon=\"4.891\"/></trkseg></trk></gpx>";
}

// The file the import button is answered with, then the snack it raises.
void importFile(AppHarness& h, const QString& name, const QByteArray& bytes) {
    // Puts one good route in the library first, so the failed import is seen beside a list that
    // has something in it.
    addRoute(h, QStringLiteral("Canal walk"));
    // The answer is queued before the click, because the fake dialog replies from this list when
    // the button asks for a file. Needs the routes page to be there, as its button is used
    // directly.
    h.openDialog().answers.append(vepra::PickedFile{name, bytes});
    routesPage(h)->importButton()->click();
    waitForSnack(h);
}

// Moves to the Devices tab and returns its page, or null if another kind of page is current. Since
// it navigates, it belongs in a shot's steps; the checks use toolsCard(), which leaves the window
// where it is.
DevicesPage* devicesPage(AppHarness& h) {
    h.router().go(tabPath(DesktopTab::devices));
    h.settle();
    return qobject_cast<DevicesPage*>(h.shell().currentPage());
}

// A computer with Python and no pymobiledevice3: Install is offered; clicked, and waited on until
// `until` holds.
void clickInstall(AppHarness& h, const std::function<bool(ThisMacCard&)>& until) {
    DevicesPage* page = devicesPage(h);
    // The card has no Install button until it knows that the tools are not there, so the button is
    // waited for, not assumed. If it doesn't come, nothing is clicked and the shot's check finds
    // the wrong state.
    if (!page || !waitUntil([&] { return page->toolsCard()->installButton() != nullptr; })) return;
    page->toolsCard()->installButton()->click();
    // The card is asked for again at each poll. `until` differs by shot: one waits for the install
    // to be under way, the other for it to have ended with a message.
    waitUntil([&] { return until(*page->toolsCard()); });
}

ThisMacCard* toolsCard(AppHarness& h) {
    auto* page = qobject_cast<DevicesPage*>(h.shell().currentPage());
    return page ? page->toolsCard() : nullptr;
}

// The New route dialog open with a few points drawn.
NewRouteDialog* drawNewRoute(AppHarness& h) {
    addRoute(h, QStringLiteral("Canal walk"));
    routesPage(h)->newRouteButton()->click();
    NewRouteDialog* dialog = nullptr;
    waitUntil([&] { return (dialog = qobject_cast<NewRouteDialog*>(QApplication::activeModalWidget())) != nullptr; });
    if (!dialog) return nullptr;
    // The points go in through the dialog's own add(), so no map clicks are needed. They make the
    // drawing an unsaved route, which is what the close question and the failed save depend on.
    for (const auto& [lat, lng] :
         {std::pair{52.3728, 4.8935}, std::pair{52.3714, 4.8992}, std::pair{52.3701, 4.8958}}) {
        dialog->add(at(lat, lng));
    }
    h.settle();
    return dialog;
}

// The route library's disk, made to fail every write once told to.
testing_support::FailingBlobStore* failingDisk = nullptr;

// Swaps the route repository for one whose store can be told to fail. The store wraps a real
// directory, `routes` under the support folder, and passes writes on to it at first, so a shot can
// fill the library normally and turn the failure on just before the step it wants to see fail.
void failingLibrary(AppHarness::Options& o) {
    o.configure = [](ProviderContainer& c) {
        c.override(routeRepositoryProvider, [](ProviderContainer& made) {
            auto inner = std::make_shared<foundation::DirectoryBlobStore>(
                foundation::under(made.read(supportFolderProvider), QStringLiteral("routes")));
            auto store = std::make_shared<testing_support::FailingBlobStore>(inner);
            // A plain pointer that owns nothing: the repository holds the store through the
            // shared_ptr passed to it. It is set when the provider is first read and is good as
            // long as that repository lives, so it is for use within the same shot.
            failingDisk = store.get();
            return std::make_unique<route_core::RouteRepository>(store, made.read(clockProvider));
        });
    };
}

// Place searches answered by a local service that knows nothing.
std::function<void(AppHarness::Options&)> emptyPlaceSearch() {
    // Made at the first call and reused after that. Its parent is qApp, so the application object
    // must exist before the shots are listed, and the server lives until that object is destroyed.
    static testing_support::FakeHttpServer* server = [] {
        auto* s = new testing_support::FakeHttpServer(qApp);
        s->setHandler([](const testing_support::RecordedRequest&) {
            return testing_support::FakeReply::json(200, testing_support::nominatimResults({}));
        });
        return s;
    }();
    return [](AppHarness::Options& o) {
        // The inner lambda needs no capture for `server`, which is static. The address is read
        // when a container is configured and copied into the factory, and the other providers are
        // left as they are.
        o.configure = [](ProviderContainer& c) {
            const QUrl search = server->url(QStringLiteral("/search"));
            c.override(placeSearchProvider, [search](ProviderContainer& made) {
                return std::make_unique<route_core::PlaceSearch>(made.read(httpGetProvider), search,
                                                                 std::chrono::seconds(8), std::chrono::milliseconds(0));
            });
        };
    };
}

}  // namespace

// Each entry gives a name, an optional change to the harness options, the steps that bring the
// state about, and a check of what shows. The steps wait on conditions and return quietly when one
// doesn't come true, so it is the check that decides whether the picture is right. The names are
// numbered as the entries are listed, so moving an entry renumbers the ones after it.
void addFlowShots(std::vector<Shot>& shots, const std::function<QString()>& number) {
    // Settings: the language left to the system's, the account, backups.
    shots.push_back({number() + QStringLiteral("-settings-language-system"),
                     [](AppHarness::Options& o) {
                         // Read before the next line replaces the file. When the tour runs in
                         // Persian the file contains "fa" and the system's language becomes fa-IR,
                         // otherwise en-US, so the picture keeps the language of the rest of the
                         // tour though the setting now says system.
                         const bool fa = o.languageFile && o.languageFile->contains("\"fa\"");
                         o.languageFile = QByteArray(R"({"language":"system"})");
                         o.systemLanguages = {fa ? QStringLiteral("fa-IR") : QStringLiteral("en-US")};
                     },
                     [](AppHarness& h) { openSettings(h, "languagePicker"); },
                     [](AppHarness& h) {
                         // Looks at the setting itself and not at the language it leads to: the
                         // texts would be the same with that language chosen outright.
                         return h.language().state() == ui::AppLanguage::system &&
                                h.router().currentTab() == DesktopTab::settings;
                     }});
    shots.push_back({number() + QStringLiteral("-settings-signed-in"), nullptr,
                     [](AppHarness& h) {
                         EmailSignInDialog* dialog = openSignIn(h);
                         if (!dialog) return;
                         dialog->emailField()->setText(QStringLiteral("ana@example.com"));
                         // Takes the password from the fake account, so this sign-in is accepted;
                         // the next shot types another one to be refused.
                         dialog->passwordField()->setText(h.account().password);
                         dialog->continueButton()->click();
                         // Waits for the account and for the dialog to have gone. Signed in alone
                         // could come true while the dialog still covers the settings card that
                         // the picture is about.
                         waitUntil(
                             [&] { return h.account().signedIn() && QApplication::activeModalWidget() == nullptr; });
                         h.settle();
                     },
                     [](AppHarness& h) {
                         return h.account().signedIn() && showsNamed(h, QStringLiteral("accountSignOut")) &&
                                showsText(h, QStringLiteral("ana@example.com"));
                     }});
    shots.push_back({number() + QStringLiteral("-settings-sign-in-refused"), nullptr,
                     [](AppHarness& h) {
                         EmailSignInDialog* dialog = openSignIn(h);
                         if (!dialog) return;
                         dialog->emailField()->setText(QStringLiteral("ana@example.com"));
                         dialog->passwordField()->setText(QStringLiteral("not the password"));
                         dialog->continueButton()->click();
                         waitUntil([&] { return dialog->errorLabel()->isVisible(); });
                     },
                     [](AppHarness& h) {
                         // The dialog must still be open with a message in it, and the account
                         // must not have been signed in.
                         auto* dialog = qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget());
                         return dialog && dialog->errorLabel()->isVisible() &&
                                !dialog->errorLabel()->text().isEmpty() && !h.account().signedIn();
                     }});
    shots.push_back({number() + QStringLiteral("-settings-sign-in-empty"), nullptr,
                     [](AppHarness& h) {
                         EmailSignInDialog* dialog = openSignIn(h);
                         if (!dialog) return;
                         // Continue is pressed with both fields untouched, so the message comes
                         // from the empty form. The check asks that the email field is still
                         // empty, which tells this state from a refused password.
                         dialog->continueButton()->click();
                         waitUntil([&] { return dialog->errorLabel()->isVisible(); });
                     },
                     [](AppHarness&) {
                         auto* dialog = qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget());
                         return dialog && dialog->errorLabel()->isVisible() && dialog->emailField()->text().isEmpty();
                     }});
    shots.push_back({number() + QStringLiteral("-settings-restore-at-work"), nullptr,
                     [](AppHarness& h) {
                         // Nothing opens this gate, so the file dialog gives no answer and the
                         // restore stays at work. It is static and is not deleted, because the
                         // dialog keeps just a pointer to it and may still be waiting on it while
                         // the window closes.
                         static testing_support::Gate* never = new testing_support::Gate;
                         h.openDialog().hold = never;
                         openSettings(h, "backupSettingsCard");
                         if (BackupSettingsCard* card = backupCard(h)) {
                             card->restoreButton()->click();
                             waitUntil([&] { return card->busy(); });
                         }
                     },
                     [](AppHarness& h) {
                         // Restore and backup must not run side by side: while the restore is
                         // busy, the Back up button has to be off as well.
                         BackupSettingsCard* card = backupCard(h);
                         return card && card->busy() && showsNamed(h, QStringLiteral("backupBusy")) &&
                                !card->backUpButton()->isEnabled();
                     }});
    shots.push_back({number() + QStringLiteral("-settings-backup-saved"), nullptr,
                     [](AppHarness& h) {
                         addRoute(h, QStringLiteral("Canal walk"));
                         openSettings(h, "backupSettingsCard");
                         if (BackupSettingsCard* card = backupCard(h)) card->backUpButton()->click();
                         waitForSnack(h);
                     },
                     [](AppHarness& h) {
                         // The message is built around the file's name: English puts "Saved " in
                         // front of it and Persian puts its words after it. That is why the check
                         // uses contains and not startsWith.
                         return snackText(h).contains(said(QStringLiteral("Saved "), QStringLiteral(" ذخیره شد")));
                     }});
    shots.push_back({number() + QStringLiteral("-settings-backup-failed"), nullptr,
                     [](AppHarness& h) {
                         // The route is imported and not drawn because an imported one has a
                         // source file in the library.
                         const route_core::SavedRoute walk =
                             runTask(h.container()
                                         .read(routesProvider)
                                         .importBytes(QStringLiteral("walk.gpx"), gpx(QStringLiteral("walk"))));
                         // Removes that file behind the library's back: the route is still listed,
                         // but the backup can't read what it has to pack. The path follows the
                         // library's layout on disk, routes/<id>/source.gpx, and must change with
                         // it; otherwise nothing is removed and the backup succeeds.
                         QFile::remove(h.supportPath() + QStringLiteral("/routes/") + walk.id +
                                       QStringLiteral("/source.gpx"));
                         openSettings(h, "backupSettingsCard");
                         if (BackupSettingsCard* card = backupCard(h)) card->backUpButton()->click();
                         waitForSnack(h);
                     },
                     [](AppHarness& h) {
                         return snackText(h).startsWith(
                             said(QStringLiteral("Backup failed"), QStringLiteral("پشتیبان‌گیری نشد")));
                     }});
    shots.push_back(
        {number() + QStringLiteral("-settings-restored"), nullptr,
         [](AppHarness& h) {
             // Builds a real backup in memory, with one place and nothing else, so the restore
             // reads a file written by the app's own code.
             route_core::Place home;
             home.id = QStringLiteral("home");
             home.name = QStringLiteral("Home");
             home.lat = 52.37;
             home.lng = 4.89;
             const QByteArray zip =
                 route_core::LibraryBackup::write(foundation::DateTime::local(2025, 3, 5, 9, 30), {home}, {});
             h.openDialog().answers.append(vepra::PickedFile{QStringLiteral("Vepra backup 2025-03-05.zip"), zip});
             openSettings(h, "backupSettingsCard");
             if (BackupSettingsCard* card = backupCard(h)) card->restoreButton()->click();
             waitForSnack(h);
         },
         [](AppHarness& h) { return snackText(h).contains(QStringLiteral("1")) && !backupCard(h)->busy(); }});

    // Routes: imports that fail, the menu and tooltips while playing, the list's own states.
    shots.push_back({number() + QStringLiteral("-routes-import-unsupported"), nullptr,
                     [](AppHarness& h) { importFile(h, QStringLiteral("notes.txt"), "Shopping list"); },
                     [](AppHarness& h) { return snackText(h).contains(QStringLiteral("notes.txt")); }});
    // The name ends in .gpx, so the file is taken for a route, but the text breaks off inside an
    // attribute and can't be parsed. The check looks for the file's name, which the message has to
    // give so that the user knows which import failed.
    shots.push_back(
        {number() + QStringLiteral("-routes-import-broken"), nullptr,
         [](AppHarness& h) { importFile(h, QStringLiteral("Morning ride.gpx"), "<gpx><trk><trkseg><trkpt lat="); },
         [](AppHarness& h) { return snackText(h).contains(QStringLiteral("Morning ride.gpx")); }});
    shots.push_back({number() + QStringLiteral("-routes-duplicated"), nullptr,
                     [](AppHarness& h) {
                         const route_core::SavedRoute walk = addRoute(h, QStringLiteral("Canal walk"));
                         // Calls the list's own duplicate() and runs its task to the end. The
                         // check then wants two routes, the first and its copy, and the message
                         // that names the copy.
                         auto duplicating = routesPage(h)->listColumn()->duplicate(walk);
                         runTask(std::move(duplicating));
                         waitForSnack(h);
                     },
                     [](AppHarness& h) {
                         return routesPage(h)->listColumn()->count() == 2 &&
                                snackText(h).contains(said(QStringLiteral("Copied as"), QStringLiteral("کپی شد")));
                     }});
    shots.push_back({number() + QStringLiteral("-routes-menu-while-playing"), nullptr,
                     [](AppHarness& h) {
                         const route_core::SavedRoute walk = play(h);
                         RouteListColumn* column = routesPage(h)->listColumn();
                         // cardRect is in the list viewport's coordinates while a pop-up is placed
                         // on the screen, so the card's centre goes through mapToGlobal first.
                         QMenu* menu = column->openMenu(
                             walk.id, column->view()->viewport()->mapToGlobal(column->cardRect(walk.id).center()));
                         if (!menu || !waitUntil([&] { return menu->isVisible(); })) return;
                         // The pop-up's own opening events first: they would hide a tooltip shown before them.
                         h.settle();
                         QAction* edit = menu->actions().value(0);
                         menu->setActiveAction(edit);
                         // A QMenu picks the tooltip by the action under the event's position, so
                         // the point is the centre of the Edit entry. The menu's own centre would
                         // fall on some other entry.
                         hover(menu, menu->actionGeometry(edit).center());
                     },
                     [](AppHarness& h) {
                         auto* menu = h.window().findChild<QMenu*>(QStringLiteral("routeMenu"));
                         if (!menu || !menu->isVisible() || !playing(h)) return false;
                         const QList<QAction*> actions = menu->actions();
                         // True when an entry with this object name is in the menu and disabled.
                         // An entry that isn't there gives false, so the check can't pass because
                         // the entry was renamed.
                         const auto off = [&](const QString& name) {
                             return std::any_of(actions.begin(), actions.end(),
                                                [&](QAction* a) { return a->objectName() == name && !a->isEnabled(); });
                         };
                         return !actions.value(0)->isEnabled() && off(QStringLiteral("deleteEntry")) &&
                                showsText(h, QStringLiteral("Stop playback to edit a route"),
                                          QStringLiteral("برای ویرایش مسیر، پخش را متوقف کنید"));
                     }});
    shots.push_back({number() + QStringLiteral("-routes-edit-refused-while-playing"), nullptr,
                     [](AppHarness& h) {
                         play(h);
                         // Comes after play(), which has already settled the window, so no further
                         // events are run here that could hide the tooltip again. The button is
                         // disabled, and the tooltip is where the user learns why.
                         hover(h.window().findChild<QWidget*>(QStringLiteral("editRouteButton")));
                     },
                     [](AppHarness& h) {
                         auto* edit = h.window().findChild<QWidget*>(QStringLiteral("editRouteButton"));
                         return playing(h) && edit && !edit->isEnabled() &&
                                showsText(h, QStringLiteral("Stop playback to edit a route"),
                                          QStringLiteral("برای ویرایش مسیر، پخش را متوقف کنید"));
                     }});
    shots.push_back({number() + QStringLiteral("-routes-edit-delete-refused"), nullptr,
                     [](AppHarness& h) {
                         const route_core::SavedRoute walk = addRoute(h, QStringLiteral("Canal walk"));
                         RouteEditor& editor = h.container().read(routeEditorProvider);
                         // Editing begins with no point selected, and that is the case in which
                         // the delete button refuses and its tooltip asks for a selection.
                         runTask(editor.start(walk));
                         h.settle();
                         if (auto* bar = h.window().findChild<EditBar*>()) hover(bar->deleteButton());
                     },
                     [](AppHarness& h) {
                         return showsNamed(h, QStringLiteral("editBar")) &&
                                showsText(h, QStringLiteral("Delete point: select one first"),
                                          QStringLiteral("حذف نقطه: اول یک نقطه انتخاب کنید"));
                     }});
    shots.push_back({number() + QStringLiteral("-routes-filter-no-match"), nullptr,
                     [](AppHarness& h) {
                         addRoute(h, QStringLiteral("Canal walk"));
                         // Two routes, neither with "Harbour" in its name, so the filter hides
                         // them both. An empty library would also show no rows, but for another
                         // reason, which is why the check asks for the no-match note by name as
                         // well.
                         addRoute(h, QStringLiteral("Ring road"), {at(52.38, 4.85), at(52.35, 4.93)});
                         QLineEdit* search = routesPage(h)->listColumn()->searchField();
                         search->setFocus();
                         QTest::keyClicks(search, QStringLiteral("Harbour"));
                         h.settle();
                     },
                     [](AppHarness& h) {
                         RouteListColumn* column = routesPage(h)->listColumn();
                         return column->searchField()->text() == QLatin1String("Harbour") &&
                                column->model()->rowCount() == 0 && showsNamed(h, QStringLiteral("routeFilterNoMatch"));
                     }});
    shots.push_back(
        {number() + QStringLiteral("-routes-long-name"), nullptr,
         [](AppHarness& h) {
             const route_core::SavedRoute walk = addRoute(
                 h, QStringLiteral("Canal walk along the old harbour, the flower market and the museums at dusk"));
             // Selects the route so that the player panel shows its name; the panel is where the
             // long text has to wrap.
             h.container().read(selectedRouteProvider).setState(walk.id);
             h.settle();
         },
         [](AppHarness& h) {
             // Checks that the name takes two lines. With a font height of 20 px the limit is 2 *
             // 20 - 4 = 36: one line of 20 px fails and two lines of about 40 px pass. The 4 px
             // allow for a label slightly lower than two full line heights.
             ClampedText* name = routesPage(h)->playerPanel()->routeName();
             return name->isVisible() && name->text().startsWith(QStringLiteral("Canal walk along")) &&
                    name->height() > 2 * name->fontMetrics().height() - 4;
         }});
    shots.push_back(
        {number() + QStringLiteral("-routes-device-picker-open"), nullptr,
         [](AppHarness& h) {
             h.tools().setUsbmuxList(R"([
                             {"UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "DeviceName": "Ana's iPhone", "ProductVersion": "17.5", "ConnectionType": "USB"},
                             {"UniqueDeviceID": "00008030-000A1B2C3D4E", "DeviceName": "Work iPhone", "ProductVersion": "16.7", "ConnectionType": "USB"}
                         ])");
             refreshDevices(h);
             addRoute(h, QStringLiteral("Canal walk"));
             PickerField* picker = routesPage(h)->playerPanel()->devicePicker();
             // The list must hold both phones and the box must be on screen before its pop-up is
             // opened: a pop-up opened earlier would be placed or filled wrongly.
             if (!waitUntil([&] { return picker->comboBox()->count() >= 2 && picker->comboBox()->isVisible(); }))
                 return;
             picker->comboBox()->showPopup();
             waitUntil([] { return QApplication::activePopupWidget() != nullptr; });
         },
         [](AppHarness&) { return QApplication::activePopupWidget() != nullptr; }});
    shots.push_back(
        {number() + QStringLiteral("-routes-custom-speed"), nullptr,
         [](AppHarness& h) {
             addRoute(h, QStringLiteral("Canal walk"));
             // A speed of 23 matches none of the preset chips, so none may look chosen.
             h.container().read(desktopPlayerSettingsProvider).setSpeed(route_core::SpeedProfile::custom(23));
             h.settle();
         },
         [](AppHarness& h) {
             // none_of is true for an empty range, so without the first test a panel that had no
             // chips at all would pass.
             const auto& chips = routesPage(h)->playerPanel()->settings()->speedChips();
             return !chips.empty() &&
                    std::none_of(chips.begin(), chips.end(), [](ui::AppChip* c) { return c->options().selected; });
         }});
    shots.push_back(
        {number() + QStringLiteral("-routes-android-scenarios-menu"), nullptr,
         [](AppHarness& h) {
             const QString serial = QStringLiteral("R58N123");
             // The fake adb needs three answers that belong together: the device line, the package
             // list under the same serial, and the port that its forward leads to. They are set
             // before the scan, which is when the phone and its app are looked for.
             h.tools().setAdbDevices({serial + QStringLiteral(" device usb:1-1 model:Galaxy_A52 transport_id:3")});
             h.tools().setAdbPackages(serial, {companionPackage()});
             // The phone app, reached through adb's forward; it lives as long as the window.
             auto* companion = new testing_support::FakeCompanionApp(&h.window());
             h.tools().setOption(QStringLiteral("adb.forward.port"), QByteArray::number(companion->port()));
             refreshDevices(h);
             addRoute(h, QStringLiteral("Canal walk"));
             DesktopPlayerSettings& settings = h.container().read(desktopPlayerSettingsProvider);
             settings.addScenario(route_core::Scenario::withDefaults(route_core::ScenarioKind::jitter));
             h.settle();
             PanelScenarios* scenarios = routesPage(h)->playerPanel()->scenarios();
             // Waits for the panel to have taken up the Android phone: the note about iPhones is
             // gone and the chip that adds a scenario shows. Opening the menu earlier could catch
             // the panel in between.
             if (!waitUntil([&] {
                     return !iphoneNoted(*scenarios) && scenarios->addChip() && scenarios->addChip()->isVisible();
                 }))
                 return;
             // Scrolls with 120 px to spare above and below, then settles, so that the menu opens
             // with the chip already in its final place.
             if (auto* scroll = routesPage(h)->playerPanel()->findChild<QScrollArea*>())
                 scroll->ensureWidgetVisible(scenarios, 0, 120);
             h.settle();
             scenarios->openMenu();
         },
         [](AppHarness& h) {
             return !iphoneNoted(*routesPage(h)->playerPanel()->scenarios()) &&
                    showsNamed(h, QStringLiteral("scenarioMenu"));
         }});
    shots.push_back({number() + QStringLiteral("-routes-detour-running"), nullptr,
                     [](AppHarness& h) {
                         // Set before play(), so playback starts with the detour instead of being
                         // changed on the way. Its name is the user's own text and stays "Bakery"
                         // in both languages; just the word before it is translated.
                         h.container()
                             .read(desktopPlayerSettingsProvider)
                             .setDetour(route_core::makeDetour(QStringLiteral("Bakery"),
                                                               {at(52.3712, 4.8950), at(52.3700, 4.8995)}));
                         play(h);
                         QWidget* note = h.window().findChild<QWidget*>(QStringLiteral("detourNote"));
                         if (auto* scroll = routesPage(h)->playerPanel()->findChild<QScrollArea*>(); scroll && note) {
                             scroll->ensureWidgetVisible(note, 0, 160);
                         }
                     },
                     [](AppHarness& h) {
                         // Asks the player as well as the panel: the detour has to be part of what
                         // is playing and not just noted beside it.
                         return playing(h) && player(h).state().detour != nullptr &&
                                showsNamed(h, QStringLiteral("detourNote")) &&
                                showsText(h, QStringLiteral("Detour: Bakery"), QStringLiteral("انحراف: Bakery"));
                     }});
    shots.push_back({number() + QStringLiteral("-routes-android-playing"), nullptr,
                     [](AppHarness& h) {
                         const QString serial = QStringLiteral("R58N123");
                         h.tools().setAdbDevices(
                             {serial + QStringLiteral(" device usb:1-1 model:Galaxy_A52 transport_id:3")});
                         h.tools().setAdbPackages(serial, {companionPackage()});
                         // The phone app, reached through adb's forward; it lives as long as the window.
                         auto* companion = new testing_support::FakeCompanionApp(&h.window());
                         h.tools().setOption(QStringLiteral("adb.forward.port"), QByteArray::number(companion->port()));
                         refreshDevices(h);
                         addRoute(h, QStringLiteral("Canal walk"));
                         DesktopPlayerSettings& settings = h.container().read(desktopPlayerSettingsProvider);
                         settings.addScenario(route_core::Scenario::withDefaults(route_core::ScenarioKind::jitter));
                         settings.addScenario(route_core::Scenario::withDefaults(route_core::ScenarioKind::accuracy));
                         // Starts playback here and not through play(), which would list an
                         // iPhone. Twenty steps of one second bring the walk some way along its
                         // line before the picture.
                         auto* main = h.window().findChild<QPushButton*>(QStringLiteral("playMainButton"));
                         if (!main || !waitUntil([&] { return main->isEnabled(); })) return;
                         main->click();
                         if (!waitUntil([&] { return playing(h); })) return;
                         for (int i = 0; i < 20; ++i) h.scheduler().advance(1s);
                         PanelScenarios* scenarios = routesPage(h)->playerPanel()->scenarios();
                         if (auto* scroll = routesPage(h)->playerPanel()->findChild<QScrollArea*>())
                             scroll->ensureWidgetVisible(scenarios, 0, 40);
                         h.settle();
                     },
                     [](AppHarness& h) {
                         // Both scenarios show as chips and the iPhone note is away, as this phone
                         // takes them. The phone's name is read as "Galaxy A52", while adb
                         // reported the model with an underscore, as Galaxy_A52.
                         PanelScenarios* scenarios = routesPage(h)->playerPanel()->scenarios();
                         return playing(h) && scenarios->chips().size() == 2 && !iphoneNoted(*scenarios) &&
                                showsText(h, QStringLiteral("Galaxy A52"));
                     }});
    shots.push_back({number() + QStringLiteral("-routes-detour-choice-menu"), nullptr,
                     [](AppHarness& h) {
                         play(h);
                         auto* now = h.window().findChild<QPushButton*>(QStringLiteral("detourNowButton"));
                         if (auto* scroll = routesPage(h)->playerPanel()->findChild<QScrollArea*>(); scroll && now) {
                             scroll->ensureWidgetVisible(now, 0, 160);
                         }
                         // The scrolling is settled before the click, so the menu opens beside the
                         // button where the picture will show it. `now` may be null if the button
                         // isn't there; then nothing is clicked and the check fails.
                         h.settle();
                         if (now) now->click();
                         waitUntil([&] { return showsNamed(h, QStringLiteral("detourChoiceMenu")); });
                     },
                     [](AppHarness& h) { return playing(h) && showsNamed(h, QStringLiteral("detourChoiceMenu")); }});
    shots.push_back(
        {number() + QStringLiteral("-routes-reroute-no-key"), nullptr,
         [](AppHarness& h) {
             // No routing key is saved in this shot, so a reroute can't be worked out and the app
             // answers with a message that leads to the settings.
             play(h);
             RouteMapCard* card = routesPage(h)->mapCard();
             if (!waitUntil([&] { return card->map() != nullptr; })) return;
             ui::MapView* view = card->map()->view();
             // toScreen turns the map position into a point of the view, so the click lands on the
             // same spot of the city whatever the window's size. The map may come later than the
             // card, hence the wait above.
             QTest::mouseClick(view, Qt::RightButton, {}, view->toScreen(at(52.3700, 4.8990)).toPoint());
             if (!waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; })) return;
             auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
             QAction* go = menu->actions().value(0);
             const QPoint centre = menu->actionGeometry(go).center();
             // Two moves come before the press, the first 4 px left of the entry's centre and the
             // second onto it. They make the entry the menu's current one, as a real pointer would
             // on its way there, so the click triggers it.
             QTest::mouseMove(menu, centre - QPoint(4, 0));
             QTest::mouseMove(menu, centre);
             QTest::mouseClick(menu, Qt::LeftButton, {}, centre);
             waitUntil([&] { return h.snacks().persistent() && !h.snacks().currentText().isEmpty(); });
         },
         [](AppHarness& h) {
             // A passing message would be gone before the user could act on it, so this one has to
             // stay up and carry the button that opens the settings.
             return h.snacks().persistent() && h.snacks().actionButton()->isVisible() &&
                    h.snacks().actionButton()->text() ==
                        said(QStringLiteral("Open Settings"), QStringLiteral("باز کردن تنظیمات"));
         }});
    shots.push_back(
        {number() + QStringLiteral("-new-route-close-question"), nullptr,
         [](AppHarness& h) {
             NewRouteDialog* dialog = drawNewRoute(h);
             if (!dialog) return;
             dialog->closeButton()->click();
             // Ends when the drawing dialog is no longer the active modal window, which happens
             // when the question opens over it and also if it simply closes. The check tells the
             // two apart.
             waitUntil([&] { return QApplication::activeModalWidget() != dialog; });
         },
         [](AppHarness& h) {
             // Found as a child of the window, because the active modal window is now the question
             // and not this dialog. Both must be visible: the route is still there while the user
             // is being asked.
             auto* dialog = h.window().findChild<NewRouteDialog*>();
             QWidget* question = QApplication::activeModalWidget();
             return dialog && dialog->isVisible() && question && question != dialog && question->isVisible() &&
                    showsText(
                        h, QStringLiteral("This route has never been saved: its points are lost."),
                        QStringLiteral(
                            "این مسیر هیچ‌وقت ذخیره نشده است و نقطه‌هایش از دست می‌رود."));
         }});
    shots.push_back({number() + QStringLiteral("-new-route-save-failed"), failingLibrary,
                     [](AppHarness& h) {
                         NewRouteDialog* dialog = drawNewRoute(h);
                         // drawNewRoute() has already stored one route at this point, so the
                         // repository has been made and failingDisk points to its store. The
                         // failure is turned on after that, or the first route couldn't be stored
                         // either.
                         if (!dialog || !failingDisk) return;
                         dialog->nameField()->setText(QStringLiteral("Flower market"));
                         failingDisk->failWrites = true;
                         dialog->saveButton()->click();
                         // The text is compared by its beginning because the reason for the
                         // failure follows it. Waiting for saving() to end as well makes sure the
                         // dialog is back in a state where the user can try again.
                         waitUntil([&] {
                             return !dialog->saving() &&
                                    dialog->status()->text().startsWith(
                                        said(QStringLiteral("Could not save: "), QStringLiteral("ذخیره نشد: ")));
                         });
                     },
                     [](AppHarness&) {
                         auto* dialog = qobject_cast<NewRouteDialog*>(QApplication::activeModalWidget());
                         return dialog && dialog->isVisible() && dialog->status()->isVisible() &&
                                dialog->status()->text().startsWith(
                                    said(QStringLiteral("Could not save: "), QStringLiteral("ذخیره نشد: ")));
                     }});

    // Places: a search that finds nothing, a chosen place.
    shots.push_back({number() + QStringLiteral("-places-nothing-found"), emptyPlaceSearch(),
                     [](AppHarness& h) {
                         h.router().go(tabPath(DesktopTab::places));
                         h.settle();
                         auto* page = qobject_cast<PlacesPage*>(h.shell().currentPage());
                         if (!page) return;
                         page->searchBar()->field()->setText(QStringLiteral("Qwzx harbour"));
                         // setText doesn't start a search by itself here, so the task is started
                         // directly. `searching` keeps it alive while waitUntil runs the event
                         // loop, and must stay in scope until the wait is over.
                         auto searching = testing_support::startTask(page->searchBar()->search());
                         waitUntil([&] { return searching.finished(); });
                     },
                     [](AppHarness& h) {
                         auto* page = qobject_cast<PlacesPage*>(h.shell().currentPage());
                         return page && page->searchBar()->messageLabel()->isVisible() &&
                                page->searchBar()->message().contains(QStringLiteral("Qwzx harbour"));
                     }});
    shots.push_back({number() + QStringLiteral("-places-selected"), nullptr,
                     [](AppHarness& h) {
                         // A phone is listed because the selected place is shown with its button
                         // for holding the position, and a position is held on a device.
                         h.tools().setUsbmuxList(kIphone);
                         refreshDevices(h);
                         h.router().go(tabPath(DesktopTab::places));
                         auto* page = qobject_cast<PlacesPage*>(h.shell().currentPage());
                         // The map is waited for before a place is selected, so that the selection
                         // has a map to show it on.
                         if (!page || !waitUntil([&] { return page->mapCard()->map() != nullptr; })) return;
                         h.container()
                             .read(selectedPlaceProvider)
                             .select(at(52.3702, 4.8952), true, QStringLiteral("Canal corner"));
                         waitUntil([&] { return page->placeCard()->face() == PlaceCard::Face::selected; });
                     },
                     [](AppHarness& h) {
                         auto* page = qobject_cast<PlacesPage*>(h.shell().currentPage());
                         return page && page->placeCard()->face() == PlaceCard::Face::selected &&
                                showsNamed(h, QStringLiteral("holdHereButton")) &&
                                showsText(h, QStringLiteral("Canal corner"));
                     }});

    // Devices: the tools at work and failing, a phone being checked.
    shots.push_back({number() + QStringLiteral("-devices-installing"), nullptr,
                     [](AppHarness& h) { clickInstall(h, [](ThisMacCard& card) { return card.busy(); }); },
                     [](AppHarness& h) {
                         // The button stays on the card during the install, disabled and with its
                         // text changed. The check asks for all of this together, so a card that
                         // is merely busy doesn't pass.
                         ThisMacCard* card = toolsCard(h);
                         return card && card->busy() && card->installButton() && !card->installButton()->isEnabled() &&
                                card->installButton()->text() ==
                                    said(QStringLiteral("Installing…"), QStringLiteral("در حال نصب…"));
                     }});
    // Belongs to the shot pushed just above, so it has to stay right behind that push. It sets up
    // the fake tools before the app starts: Python is there and pymobiledevice3 is not, which is
    // why Install is offered. The pip call is made to hang, so the install is still running when
    // the picture is taken.
    shots.back().beforeStart = [](AppHarness& h) {
        h.tools().install(QStringLiteral("python3"));
        h.tools().remove(QStringLiteral("pymobiledevice3"));
        h.tools().hang(QStringLiteral("python3"), QStringLiteral("pip-install"));
    };
    shots.push_back({number() + QStringLiteral("-devices-install-failed"), nullptr,
                     [](AppHarness& h) {
                         // Not busy alone would hold before the install had even begun, so the
                         // wait also asks for the message that comes at its end.
                         clickInstall(h, [&h](ThisMacCard& card) { return !card.busy() && !snackText(h).isEmpty(); });
                     },
                     [](AppHarness& h) {
                         ThisMacCard* card = toolsCard(h);
                         return card && !card->busy() && card->installButton() && card->installButton()->isEnabled() &&
                                snackText(h).contains(QStringLiteral("ERROR: No matching distribution"));
                     }});
    // What pip says when the package index cannot be reached.
    shots.back().beforeStart = [](AppHarness& h) {
        h.tools().install(QStringLiteral("python3"));
        h.tools().remove(QStringLiteral("pymobiledevice3"));
        h.tools().respond(
            QStringLiteral("python3"), QStringLiteral("pip-install"), "",
            "ERROR: Could not find a version that satisfies the requirement pymobiledevice3 (from versions: none)\n"
            "ERROR: No matching distribution found for pymobiledevice3\n",
            1);
    };
    // The phone dropped off while it was asked: its state is not known.
    const auto lostPhone = [](AppHarness& h) {
        // The same phone id is used in the list and in the answer to the developer mode question.
        // Both are set before the scan, which then finds the phone but gets an error when it asks
        // about it. Ends on the Devices page, where the row shows.
        h.tools().setUsbmuxList(kIphone);
        h.tools().setDeveloperMode(QStringLiteral("00008110-001A2B3C4D5E6F70"), "", "ERROR Connection aborted\n", 1);
        refreshDevices(h);
        devicesPage(h);
    };
    // The phone's row shows, unknown, its pill saying `en` or `fa`.
    const auto unknownPhone = [](AppHarness& h, const QString& en, const QString& fa) {
        // Compares the device list with what the page shows, so the two can't disagree unnoticed.
        // The tests run from left to right and stop at the first false one: `list` and `row` are
        // tested before they are used.
        const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull();
        auto* page = qobject_cast<DevicesPage*>(h.shell().currentPage());
        DeviceRow* row = page ? page->row(QStringLiteral("00008110-001A2B3C4D5E6F70")) : nullptr;
        return h.router().currentTab() == DesktopTab::devices && list && list->size() == 1 &&
               list->first().state == DeviceState::unknown && showsText(h, QStringLiteral("Ana's iPhone")) && row &&
               row->pill()->isVisible() && row->pill()->text() == said(en, fa);
    };
    // The closure takes unknownPhone by value, because the shots run after this function has
    // returned and its locals are gone. The phone is in the same unknown state in the next shot;
    // what sets this one apart is that the scan has ended and the pill says so.
    shots.push_back(
        {number() + QStringLiteral("-devices-check-failed"), nullptr, lostPhone, [unknownPhone](AppHarness& h) {
             return !h.container().read(devicesProvider).scanning() &&
                    unknownPhone(h, QStringLiteral("Could not check"), QStringLiteral("بررسی نشد"));
         }});
    // The next check waits on the phone.
    shots.push_back({number() + QStringLiteral("-devices-checking"), nullptr,
                     [lostPhone](AppHarness& h) {
                         // The first check has to run to its end before the next is made to hang.
                         // Set up the other way round, the refresh inside lostPhone would wait on
                         // the hanging call. The phone thus starts from unknown and is still
                         // unknown while it is checked again.
                         lostPhone(h);
                         h.tools().hang(QStringLiteral("pymobiledevice3"),
                                        QStringLiteral("amfi-00008110-001A2B3C4D5E6F70"));
                         DevicesPage* page = devicesPage(h);
                         DeviceRow* row = page ? page->row(QStringLiteral("00008110-001A2B3C4D5E6F70")) : nullptr;
                         if (!row || !row->button()) return;
                         row->button()->click();
                         Devices& devices = h.container().read(devicesProvider);
                         waitUntil([&] { return devices.scanning(); });
                     },
                     [unknownPhone](AppHarness& h) {
                         return h.container().read(devicesProvider).scanning() &&
                                unknownPhone(h, QStringLiteral("Checking…"), QStringLiteral("در حال بررسی…"));
                     }});
    shots.push_back(
        {number() + QStringLiteral("-devices-tunnel-starting"), nullptr,
         [](AppHarness& h) {
             h.tools().install(QStringLiteral("python3"));
             h.tools().install(QStringLiteral("pkexec"));
             h.tools().hang(QStringLiteral("pymobiledevice3"), QStringLiteral("tunneld"));
             h.tools().setUsbmuxList(
                 R"([{"UniqueDeviceID": "00008030-000A1B2C3D4E", "DeviceName": "Work iPhone", "ProductVersion": "17.2", "ConnectionType": "USB"}])");
             // These tools are installed after the app has started, so the toolchain has to look
             // again before it knows about them. The tunnel command hangs, which keeps the card at
             // starting for the picture.
             runTask(h.container().read(toolchainProvider).refresh());
             refreshDevices(h);
             DevicesPage* page = devicesPage(h);
             // The card has a Start button only once it has seen that the tunnel can be started,
             // so the button is waited for. Without it nothing is clicked.
             if (!page || !waitUntil([&] { return page->toolsCard()->startButton() != nullptr; })) return;
             page->toolsCard()->startButton()->click();
             waitUntil([&] { return page->toolsCard()->busy(); });
         },
         [](AppHarness& h) {
             ThisMacCard* card = toolsCard(h);
             return card && card->busy() && card->startButton() && !card->startButton()->isEnabled() &&
                    card->startButton()->text() == said(QStringLiteral("Starting…"), QStringLiteral("در حال شروع…"));
         }});

    // Automation: a command copied.
    shots.push_back({number() + QStringLiteral("-automation-copied"), nullptr,
                     [](AppHarness& h) {
                         h.router().go(tabPath(DesktopTab::automation));
                         h.settle();
                         const QList<ui::CodeBlock*> blocks = h.shell().currentPage()->findChildren<ui::CodeBlock*>();
                         // The page may hold blocks that are not shown, so the first visible one
                         // is used, and one click is enough: the picture is of a single button
                         // that says Copied.
                         for (ui::CodeBlock* block : blocks) {
                             if (block->isVisible()) {
                                 block->copyButton()->click();
                                 break;
                             }
                         }
                         waitUntil(
                             [&] { return showsText(h, said(QStringLiteral("Copied"), QStringLiteral("کپی شد"))); });
                     },
                     [](AppHarness& h) { return showsText(h, QStringLiteral("Copied"), QStringLiteral("کپی شد")); }});
}

// Adds one shot per tab in a window of 700 by 720. The size is the entry's last value, and the
// check compares the window with it afterwards: a page whose content needs more width would push
// the window wider and fail there.
void addNarrowShots(std::vector<Shot>& shots, const std::function<QString()>& number) {
    const QSize narrow(700, 720);
    for (DesktopTab tab : kDesktopTabs) {
        const QString path = tabPath(tab);
        // The path begins with a slash, which mid(1) takes off for the name: "/places" would give
        // "places". The lambdas hold the path by value, as the loop's variable is gone when they
        // run.
        shots.push_back({number() + QStringLiteral("-narrow-700-") + path.mid(1), nullptr,
                         [path](AppHarness& h) {
                             // Every tab gets the same data, a phone and two routes, so the pages
                             // are seen filled and not empty. One name is too long for a narrow
                             // list, which shows how the text is cut or wrapped there.
                             h.tools().setUsbmuxList(kIphone);
                             refreshDevices(h);
                             addRoute(h, QStringLiteral("Canal walk along the old harbour and the museums"));
                             addRoute(h, QStringLiteral("Coast road"), {at(37.37, -122.2103), at(38.8, -121.0)});
                             h.router().go(path);
                             waitUntil([&] { return pageLoaded(h); });
                         },
                         [path, narrow](AppHarness& h) {
                             return h.window().size() == narrow && h.router().location() == path && pageLoaded(h);
                         },
                         narrow});
    }
}

}  // namespace vepra::tour
