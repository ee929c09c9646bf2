// The states a first look at each tab misses: the route list's menu and delete question, the
// export and scenario menus, narrow windows, the lower settings cards and each routing-card
// state, the dialogs not reached elsewhere, saving an edit, a computer without the tools, a
// failed place search, the password-reset note, a busy control port and a language switched
// while the window is open.
#include "tour/tour_checks.h"
#include "tour/tour_shots.h"

#include "app/root/ostrivel_desktop_app.h"
#include "features/account/presentation/email_sign_in_dialog.h"
#include "features/automation/application/desktop_automation_controller.h"
#include "features/common/application/common_providers.h"
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices_providers.h"
#include "features/devices/presentation/devices_page.h"
#include "features/devices/presentation/this_mac_card.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/discard_changes_dialog.h"
#include "features/places/application/places_providers.h"
#include "features/places/presentation/place_search_bar.h"
#include "features/places/presentation/places_page.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/export_menu_button.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_list_column.h"
#include "features/routes/presentation/routes_page.h"
#include "features/routing/application/routing_providers.h"
#include "foundation/storage/directory_blob_store.h"
#include "route_core/library/route_repository.h"
#include "route_core/scenario/scenario.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"
#include "shell/router/desktop_tab.h"
#include "testing/fake_http_server.h"
#include "testing/fake_tools.h"
#include "testing/gate.h"
#include "testing/gated_blob_store.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/routing/routing_service_picker.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/card_list_view.h"
#include "ui/widgets/info_note.h"

#include <QApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

#include <chrono>
#include <memory>

namespace vepra::tour {
namespace {

using testing_support::AppHarness;
using testing_support::at;

// Three points, so the route has a middle point as well as its two ends.
std::vector<route_core::GeoPoint> canal() { return {at(52.3731, 4.8928), at(52.3690, 4.9010), at(52.3655, 4.8950)}; }

// Saves two routes, selects the first and returns it as stored. Callers need that returned copy:
// its id finds the card in the list, and the copy itself is what the editor and the delete
// question take.
route_core::SavedRoute addCanalWalk(AppHarness& h) {
    const route_core::SavedRoute walk =
        testing_support::runTask(h.container().read(routesProvider).addDrawn(QStringLiteral("Canal walk"), canal()));
    testing_support::runTask(
        h.container().read(routesProvider).addDrawn(QStringLiteral("Ring road"), {at(52.38, 4.85), at(52.35, 4.93)}));
    // Selected by id after both routes are in, so the pictures don't depend on which route the
    // adding leaves selected.
    h.container().read(selectedRouteProvider).setState(walk.id);
    // Waits for the player settings only after the selection, so that anything the change of route
    // starts there is over before the layout settles and the steps go on.
    testing_support::runTask(h.container().read(desktopPlayerSettingsProvider).settled());
    h.settle();
    return walk;
}

// Null when the window holds no RoutesPage. The steps below use the result without a check, so
// they may call this only while that page exists.
RoutesPage* routesPage(AppHarness& h) { return h.window().findChild<RoutesPage*>(); }

// Whether the routing card's field holds `text`.
bool fieldSays(AppHarness& h, const char* text) {
    // Searches the whole window, not just the current page, and compares the full text: a
    // half-typed address does not count.
    auto* field = h.window().findChild<QLineEdit*>(QStringLiteral("routingField"));
    return field && field->isVisible() && field->text() == QString::fromUtf8(text);
}

// Whether the widget of that name shows and some of it is inside its scrolled view.
bool inView(AppHarness& h, const char* name) {
    QWidget* w = h.window().findChild<QWidget*>(QString::fromLatin1(name));
    // isVisible() stays true for a widget scrolled out of its area; the visible region is what
    // becomes empty then. Both are needed to tell a card on screen from one further down the page.
    return w && w->isVisible() && !w->visibleRegion().isEmpty();
}

// Kept for the rest of the run: what a picture waits on never ends.
template <class T>
void keep(T&& task) {
    // The decay strips the reference, so a temporary task is moved into an object of its own on
    // the heap. Nothing deletes it, so its destructor does not run while a dialog is still waiting
    // for an answer.
    new std::decay_t<T>(std::forward<T>(task));
}

// The settings page scrolled so that `card` stands in view.
void showSettingsCard(AppHarness& h, const char* card) {
    // The page has to be current and laid out before the lookups below, which search only the
    // current page, and before scrolling, which needs final positions.
    h.router().go(tabPath(DesktopTab::settings));
    h.settle();
    auto* scroll = h.shell().currentPage()->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
    QWidget* target = h.shell().currentPage()->findChild<QWidget*>(QString::fromLatin1(card));
    // Leaves 24 pixels above or below the card. When the scroll area or the card is not found the
    // page stays where it is, and the shot's own check has to notice.
    if (scroll && target) scroll->ensureWidgetVisible(target, 0, 24);
}

// The route library's disk, whose writes wait for good once told to hold them.
class HeldWrites final : public testing_support::GatedBlobStore {
public:
    using GatedBlobStore::GatedBlobStore;
    // Key and bytes are taken by value, so the coroutine keeps its own copies while it is
    // suspended. The flag is read once, as the write begins: a write already under way is not
    // stopped by setting it later.
    QCoro::Task<void> write(QString key, QByteArray bytes) override {
        if (holding) {
            auto waiting = gate_.wait();
            co_await std::move(waiting);
            // A held write ends here without reaching the disk, so even a gate that opened would
            // drop its bytes.
            co_return;
        }
        auto writing = GatedBlobStore::write(key, bytes);
        co_await std::move(writing);
    }
    // Starts off, so that the routes a shot needs are really stored first. A step turns it on just
    // before the write it wants to hang.
    bool holding = false;

private:
    // Private, and this class has no call that opens it, which is what keeps a held write pending.
    testing_support::Gate gate_;
};

// Points at the store inside the replaced route repository, without owning it. It is null until
// that repository is first built, and may be used only while the repository's shared pointer keeps
// the store alive.
HeldWrites* heldWrites = nullptr;

}  // namespace

// Appends one entry for each state: a name, an optional change to the harness options, the steps
// that bring the state about, a check that it is on screen and, for some, a window size. number()
// is called once for each entry in list order, so moving an entry can change the numbers in the
// names. The steps and the check are separate lambdas, so the check looks everything up again from
// the harness.
void addStateShots(std::vector<Shot>& shots, const std::function<QString()>& number) {
    shots.push_back({number() + QStringLiteral("-routes-menu"), nullptr,
                     [](AppHarness& h) {
                         const route_core::SavedRoute walk = addCanalWalk(h);
                         RouteListColumn* column = routesPage(h)->listColumn();
                         // The card's rectangle is in the coordinates of the list's viewport,
                         // while the menu wants a screen position. Its middle is therefore mapped
                         // through the viewport and not through the column, whose origin can
                         // differ.
                         const QRect card = column->cardRect(walk.id);
                         column->openMenu(walk.id, column->view()->viewport()->mapToGlobal(card.center()));
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("routeMenu")); }});
    shots.push_back({number() + QStringLiteral("-routes-delete-question"), nullptr,
                     [](AppHarness& h) {
                         const route_core::SavedRoute walk = addCanalWalk(h);
                         // The question finishes only when somebody answers it, so running the
                         // task to its end would block here. It is started and kept instead, and
                         // the wait below returns once the dialog is up.
                         keep(testing_support::startTask(routesPage(h)->listColumn()->confirmDelete(walk)));
                         testing_support::waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("deleteRouteDialog")); }});
    shots.push_back({number() + QStringLiteral("-routes-export-menu"), nullptr,
                     [](AppHarness& h) {
                         addCanalWalk(h);
                         // Without an export button no menu opens, and the check for exportMenu
                         // then fails instead of the steps crashing.
                         if (ExportMenuButton* button = routesPage(h)->playerPanel()->exportButton())
                             button->openMenu();
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("exportMenu")); }});
    shots.push_back({number() + QStringLiteral("-routes-scenarios-menu"), nullptr,
                     [](AppHarness& h) {
                         addCanalWalk(h);
                         // The scenarios are added after the canal walk is selected and its
                         // settings have settled, so they are not mixed up with the change of
                         // route.
                         DesktopPlayerSettings& settings = h.container().read(desktopPlayerSettingsProvider);
                         settings.addScenario(route_core::Scenario::withDefaults(route_core::ScenarioKind::jitter));
                         settings.addScenario(route_core::Scenario::withDefaults(route_core::ScenarioKind::accuracy));
                         // Lays out the two new scenarios first, because scrolling before that
                         // would aim at the old, shorter panel.
                         h.settle();
                         PlayerPanel* panel = routesPage(h)->playerPanel();
                         if (auto* scroll = panel->findChild<QScrollArea*>())
                             scroll->ensureWidgetVisible(panel->scenarios(), 0, 120);
                         // The scroll has to be finished before the menu opens, or the menu could
                         // be placed against the old position of the scenarios.
                         h.settle();
                         panel->scenarios()->openMenu();
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("scenarioMenu")); }});
    // Two pictures from one entry, named by width, such as "-routes-980-wide" and
    // "-routes-840-wide", both 720 high.
    for (const int width : {980, 840}) {
        shots.push_back({number() + QStringLiteral("-routes-%1-wide").arg(width), nullptr,
                         [](AppHarness& h) { addCanalWalk(h); },
                         [width](AppHarness& h) {
                             // Compares the real width with the one asked for. If a minimum size
                             // kept the window at 900, the 840 picture would fail here instead of
                             // passing under a wrong name. The width is captured by value because
                             // the lambda outlives the loop pass.
                             return h.window().width() == width && showsNamed(h, QStringLiteral("playerPanel"));
                         },
                         QSize(width, 720)});
    }
    // Scrolls to the version card only, yet the check wants some of the backup card too, so the
    // two have to fit in the view together.
    shots.push_back({number() + QStringLiteral("-settings-backup-and-version"), nullptr,
                     [](AppHarness& h) { showSettingsCard(h, "versionCard"); },
                     [](AppHarness& h) { return inView(h, "versionCard") && inView(h, "backupSettingsCard"); }});
    shots.push_back(
        {number() + QStringLiteral("-settings-routing-saved-not-in-use"), nullptr,
         [](AppHarness& h) {
             // The regional key is saved last, so GraphHopper is the service with a saved key that
             // is not in use. Its chip must then be clicked for the field to show that key.
             RoutingKey& key = h.container().read(routingKeyProvider);
             testing_support::runTask(key.save(route_core::RoutingService::graphhopper, QStringLiteral("gh-0c9f27a1")));
             testing_support::runTask(
                 key.save(route_core::RoutingService::regional, QStringLiteral("service.neshan.key")));
             showSettingsCard(h, "routingPicker");
             // The saved GraphHopper key while the regional service is in use.
             auto* picker =
                 h.shell().currentPage()->findChild<ui::RoutingServicePicker*>(QStringLiteral("routingPicker"));
             if (!picker) return;
             const auto& all = route_core::kAllRoutingServices;
             // The chip is found by the service's place in the full list, which relies on the
             // picker keeping its chips in the same order. A service that is not found gives the
             // list's length as index, and with one chip for each service the bounds test then
             // skips the click.
             const auto at = std::find(all.begin(), all.end(), route_core::RoutingService::graphhopper);
             const auto index = static_cast<std::size_t>(at - all.begin());
             if (index < picker->chips().size()) QTest::mouseClick(picker->chips()[index], Qt::LeftButton);
         },
         [](AppHarness& h) { return fieldSays(h, "gh-0c9f27a1"); }});
    shots.push_back({number() + QStringLiteral("-settings-routing-not-saved"), nullptr,
                     [](AppHarness& h) {
                         showSettingsCard(h, "routingPicker");
                         if (auto* field =
                                 h.shell().currentPage()->findChild<QLineEdit*>(QStringLiteral("routingField"))) {
                             // Typed as key presses, because QLineEdit::setText does not emit
                             // textEdited as a person's typing does. Nothing presses Enter or a
                             // save button afterwards, so the address stays unsaved.
                             field->setFocus();
                             QTest::keyClicks(field, QStringLiteral("https://osrm.example.org"));
                         }
                     },
                     [](AppHarness& h) { return fieldSays(h, "https://osrm.example.org"); }});
    shots.push_back({number() + QStringLiteral("-routes-discard-question"), nullptr,
                     [](AppHarness& h) {
                         const route_core::SavedRoute walk = addCanalWalk(h);
                         RouteEditor& editor = h.container().read(routeEditorProvider);
                         testing_support::runTask(editor.start(walk));
                         // One added point makes the route differ from the saved one, so there is
                         // a change to discard. The dialog is then asked for directly instead of
                         // by leaving the page.
                         editor.insert(at(52.3700, 4.8990));
                         keep(testing_support::startTask(DiscardChangesDialog::ask(&h.window())));
                         testing_support::waitUntil([] { return QApplication::activeModalWidget() != nullptr; });
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("discardChangesDialog")); }});
    shots.push_back({number() + QStringLiteral("-routes-edit-saving"),
                     [](AppHarness::Options& o) {
                         // Only the route repository is replaced. The function given to the
                         // override runs when the repository is built, not here, and that is also
                         // when heldWrites is set.
                         o.configure = [](ProviderContainer& c) {
                             c.override(routeRepositoryProvider, [](ProviderContainer& made) {
                                 // A real folder store lies underneath, so writes made before the
                                 // hold reach the disk as usual.
                                 auto inner = std::make_shared<foundation::DirectoryBlobStore>(
                                     foundation::under(made.read(supportFolderProvider), QStringLiteral("routes")));
                                 auto store = std::make_shared<HeldWrites>(inner);
                                 // The repository shares ownership of the store; the plain pointer
                                 // is noted so that the steps can reach it later.
                                 heldWrites = store.get();
                                 return std::make_unique<route_core::RouteRepository>(store, made.read(clockProvider));
                             });
                         };
                     },
                     [](AppHarness& h) {
                         const route_core::SavedRoute walk = addCanalWalk(h);
                         RouteEditor& editor = h.container().read(routeEditorProvider);
                         testing_support::runTask(editor.start(walk));
                         editor.insert(at(52.3700, 4.8990));
                         h.settle();
                         // Must come after the routes are added and the editor has started. Set
                         // any earlier, the write of the canal walk would hang and its runTask
                         // would never see the task finish.
                         if (heldWrites) heldWrites->holding = true;
                         if (auto* save = h.window().findChild<QPushButton*>(QStringLiteral("editSave"))) save->click();
                         // The click only starts the save. The editor's saving flag shows that it
                         // is under way, and since the write does not end, the flag is still up
                         // when the picture is taken.
                         testing_support::waitUntil([&] { return editor.state() && editor.state()->saving; });
                     },
                     [](AppHarness& h) {
                         return h.container().read(routeEditorProvider).state() &&
                                h.container().read(routeEditorProvider).state()->saving;
                     }});
    // A computer with none of the tools yet: each row says what to get and where.
    shots.push_back({number() + QStringLiteral("-devices-first-run"), nullptr,
                     [](AppHarness& h) {
                         // The toolchain is looked at again before the devices, so the device list
                         // is built on what is now known about the tools.
                         testing_support::runTask(h.container().read(toolchainProvider).refresh());
                         testing_support::runTask(h.container().read(devicesProvider).refresh());
                         h.router().go(tabPath(DesktopTab::devices));
                     },
                     [](AppHarness& h) {
                         auto* page = qobject_cast<DevicesPage*>(h.shell().currentPage());
                         // On another page this stays null and the check fails. Otherwise the
                         // Python check button must show, no install button may exist, and the
                         // second row, index 1, must say "Not installed" in the current language.
                         QPushButton* check = page ? page->toolsCard()->checkPythonButton() : nullptr;
                         return check && check->isVisible() && !page->toolsCard()->installButton() &&
                                page->toolsCard()->rows().value(1)->content().status ==
                                    said(QStringLiteral("Not installed"), QStringLiteral("نصب نیست"));
                     }});
    // Applies to the entry pushed just above, so nothing may be pushed in between. The tools are
    // removed before the start, so the app does not find them even on its first look.
    shots.back().beforeStart = [](AppHarness& h) {
        h.tools().remove(QStringLiteral("pymobiledevice3"));
        h.tools().remove(QStringLiteral("adb"));
    };
    // Phones that each need a step first: the phone app, Developer Mode, adb's states.
    shots.push_back(
        {number() + QStringLiteral("-devices-next-steps"), nullptr,
         [](AppHarness& h) {
             // The fake tools are set up completely before the refreshes below, which read them.
             testing_support::FakeTools& tools = h.tools();
             tools.install(QStringLiteral("python3"));
             tools.setUsbmuxList(
                 R"([{"UniqueDeviceID": "00008120-0011AA22BB33", "DeviceName": "Test iPhone", "ProductVersion": "17.5", "ConnectionType": "USB"}])");
             tools.setDeveloperMode(QStringLiteral("00008120-0011AA22BB33"), "false\n");
             // One phone for each adb state: ready, offline and in recovery. With the iPhone above
             // that makes the four devices waited for below.
             tools.setAdbDevices(
                 {QStringLiteral("R58N123                device usb:1-1 model:Galaxy_A52 transport_id:3"),
                  QStringLiteral("R58N124                offline usb:1-2 transport_id:4"),
                  QStringLiteral("R58N127                recovery usb:1-5 transport_id:8")});
             // The ready phone lists Chrome as its only package, so the phone app counts as not
             // installed there.
             tools.setAdbPackages(QStringLiteral("R58N123"), {QStringLiteral("com.android.chrome")});
             testing_support::runTask(h.container().read(toolchainProvider).refresh());
             Devices& devices = h.container().read(devicesProvider);
             testing_support::runTask(devices.refresh());
             testing_support::waitUntil([&devices] {
                 const DeviceList* list = devices.state().valueOrNull();
                 // The value is null while no list is loaded, so both a missing list and a list
                 // still short of four keep the wait going.
                 return list && list->size() == 4;
             });
             h.router().go(tabPath(DesktopTab::devices));
             h.settle();
             if (auto* scroll = h.shell().currentPage()->findChild<QScrollArea*>()) {
                 // Goes to the end of the page. The settle above matters here, because the maximum
                 // is right only once the device cards are laid out.
                 scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
             }
         },
         [](AppHarness& h) {
             const DeviceList* list = h.container().read(devicesProvider).state().valueOrNull();
             return h.router().currentTab() == DesktopTab::devices && list && list->size() == 4 &&
                    showsText(h, QStringLiteral("Test iPhone"));
         }});
    shots.push_back({number() + QStringLiteral("-places-search-failed"),
                     [](AppHarness::Options& o) {
                         o.configure = [](ProviderContainer& c) {
                             c.override(placeSearchProvider, [](ProviderContainer& made) {
                                 // A local port on which nothing listens refuses the connection at
                                 // once, so the search fails the same way on any computer and
                                 // without a network.
                                 QUrl nowhere(QStringLiteral("http://127.0.0.1/search"));
                                 nowhere.setPort(testing_support::FakeHttpServer::closedPort());
                                 return std::make_unique<route_core::PlaceSearch>(made.read(httpGetProvider), nowhere,
                                                                                  std::chrono::seconds(8),
                                                                                  std::chrono::milliseconds(0));
                             });
                         };
                     },
                     [](AppHarness& h) {
                         h.router().go(tabPath(DesktopTab::places));
                         h.settle();
                         auto* page = qobject_cast<PlacesPage*>(h.shell().currentPage());
                         if (!page) return;
                         PlaceSearchBar* bar = page->searchBar();
                         bar->field()->setText(QStringLiteral("Museumplein"));
                         // This task does end, with a failure, so it can be a local variable and
                         // be waited for, unlike the dialogs that are kept.
                         auto searching = testing_support::startTask(bar->search());
                         testing_support::waitUntil([&] { return searching.finished(); });
                     },
                     [](AppHarness& h) {
                         auto* page = qobject_cast<PlacesPage*>(h.shell().currentPage());
                         // Not searching is also true before a search starts, so the message must
                         // show and have text as well.
                         return page && !page->searchBar()->searching() &&
                                page->searchBar()->messageLabel()->isVisible() &&
                                !page->searchBar()->message().isEmpty();
                     }});
    shots.push_back({number() + QStringLiteral("-settings-password-reset-note"), nullptr,
                     [](AppHarness& h) {
                         h.router().go(tabPath(DesktopTab::settings));
                         h.settle();
                         keep(testing_support::startTask(showEmailSignIn(&h.window(), h.container())));
                         // Filled in by the wait below. The cast gives null for any other modal
                         // window, so only the sign-in dialog ends the wait early.
                         EmailSignInDialog* dialog = nullptr;
                         testing_support::waitUntil([&] {
                             dialog = qobject_cast<EmailSignInDialog*>(QApplication::activeModalWidget());
                             return dialog != nullptr;
                         });
                         if (!dialog) return;
                         // The address goes in before the button is clicked, so the reset has an
                         // address to work with.
                         dialog->emailField()->setText(QStringLiteral("ana@example.com"));
                         dialog->forgotButton()->click();
                         testing_support::waitUntil([&] { return dialog->resetNote()->isVisible(); });
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("signInResetNote")); }});
    shots.push_back({number() + QStringLiteral("-automation-port-busy"), nullptr,
                     [](AppHarness& h) {
                         // Another program holds the control port.
                         auto* squatter = new QTcpServer(&h.window());
                         // The port has to be taken before the control is switched on, or the app
                         // would get it first. The window owns the server, so the port stays busy
                         // until the window is destroyed.
                         squatter->listen(QHostAddress::LocalHost, h.controlPort());
                         h.router().go(tabPath(DesktopTab::automation));
                         DesktopAutomationController& control = h.container().read(desktopAutomationControllerProvider);
                         testing_support::runTask(control.setEnabled(true));
                         // Waits for the error itself, as the end of setEnabled alone does not
                         // show that the failure has reached the state.
                         testing_support::waitUntil([&] { return control.state().error.has_value(); });
                     },
                     [](AppHarness& h) {
                         return h.container().read(desktopAutomationControllerProvider).state().error.has_value() &&
                                showsNamed(h, QStringLiteral("controlApiCard"));
                     }});
    shots.push_back({number() + QStringLiteral("-language-switched"), nullptr,
                     [](AppHarness& h) {
                         addCanalWalk(h);
                         // The check is a separate lambda with no access to these locals, so the
                         // starting language travels as a property on the window. That works only
                         // because the switch keeps the same window.
                         h.window().setProperty("tourStartedIn", h.app().languageCode());
                         // The other language, chosen while the window is open.
                         const bool wasFa = h.app().languageCode() == QLatin1String("fa");
                         h.choose(wasFa ? ui::AppLanguage::en : ui::AppLanguage::fa);
                         // Ends when being Persian or not has flipped. Started in "fa", wasFa is
                         // true, and once the code reads "en" the comparison gives false != true
                         // and the wait is over.
                         testing_support::waitUntil(
                             [&] { return (h.app().languageCode() == QLatin1String("fa")) != wasFa; });
                         h.settle();
                     },
                     [](AppHarness& h) {
                         // Differs from the starting language only after a real switch; the named
                         // column shows that the routes page is still up.
                         return h.window().property("tourStartedIn").toString() != h.app().languageCode() &&
                                showsNamed(h, QStringLiteral("routeListColumn"));
                     }});
}

}  // namespace vepra::tour
