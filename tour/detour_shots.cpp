// The routes page's detours and reroutes: a planned detour, a detour being drawn during a run,
// a road being found, and the note of a reroute taken.
#include "tour/tour_checks.h"
#include "tour/tour_shots.h"

#include "features/detour/application/detour_drawing.h"
#include "features/detour/presentation/leave_choice_dialog.h"
#include "features/devices/application/devices_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/reroute/application/live_reroute.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/route_map_card.h"
#include "route_core/routing/reroute.h"
#include "testing/fake_routing_provider.h"
#include "testing/gate.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/map/map_view.h"
#include "ui/map/route_map.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <chrono>
#include <memory>

namespace vepra::tour {
namespace {

using testing_support::AppHarness;
using testing_support::at;
using testing_support::FakeRoutingProvider;

// The other coordinates in these shots lie close around this three-point line.
std::vector<route_core::GeoPoint> canal() { return {at(52.3731, 4.8928), at(52.3690, 4.9010), at(52.3655, 4.8950)}; }

// Waits for settled() before returning, so a setSpeed or setDetour that a caller makes next comes
// after it.
void addCanalWalk(AppHarness& h) {
    testing_support::runTask(h.container().read(routesProvider).addDrawn(QStringLiteral("Canal walk"), canal()));
    testing_support::runTask(h.container().read(desktopPlayerSettingsProvider).settled());
}

// The canal walk plays on an iPhone, a few seconds in.
void play(AppHarness& h) {
    using namespace std::chrono_literals;
    // The fake list must be in place before refresh() asks for devices, or the phone would not be
    // found.
    h.tools().setUsbmuxList(R"([{"ConnectionType": "USB", "DeviceClass": "iPhone", "DeviceName": "Ana's iPhone",
        "UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "ProductVersion": "17.5"}])");
    testing_support::runTask(h.container().read(devicesProvider).refresh());
    addCanalWalk(h);
    h.container().read(desktopPlayerSettingsProvider).setSpeed(route_core::SpeedProfile::walk());
    auto* main = h.window().findChild<QPushButton*>(QStringLiteral("playMainButton"));
    DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
    // If the button is missing or is not enabled within the default timeout, this returns without
    // playing and throws nothing; the steps a shot has after play() still run.
    if (!main || !testing_support::waitUntil([&] { return main->isEnabled(); })) return;
    main->click();
    testing_support::waitUntil([&] { return player.state().status == DesktopPlaybackStatus::playing; });
    // Sixty steps of one second move the scheduler on by a minute, once the wait for the playing
    // state is over.
    for (int i = 0; i < 60; ++i) h.scheduler().advance(1s);
}

// Reroutes answered by a fake service; a closed gate holds every answer for good.
std::function<void(AppHarness::Options&)> fakeRoad(bool held) {
    // Used as a shot's second member. Each call makes a fresh provider, and the lambdas hold it by
    // shared pointer, so it lives on after the options are set up.
    return [held](AppHarness::Options& o) {
        auto road = std::make_shared<FakeRoutingProvider>();
        // The road ends at 52.3680, 4.9030, the same point the two goTo reroutes below ask for.
        road->answer(FakeRoutingProvider::road({at(52.3722, 4.8945), at(52.3712, 4.8990), at(52.3680, 4.9030)}));
        if (held) {
            // Never opened: the reroute stays at work for the picture.
            static testing_support::Gate* gate = new testing_support::Gate;
            // The gate is allocated once and never deleted, so an answer still waiting on it never
            // refers to a destroyed object, whatever order the rest is torn down in.
            road->gate = gate;
        }
        o.configure = [road](ProviderContainer& c) {
            c.override(liveRerouteProvider, [road](ProviderContainer& made) {
                return makeLiveReroute(
                    made, [road]() -> QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> { co_return road; });
            });
        };
    };
}

// The player panel shows its end, where the detour section is.
void showDetourSection(AppHarness& h) {
    // Settles first, because the scroll bar's maximum depends on the laid-out content and a
    // section just added must count in it. Without a panel or scroll area nothing is scrolled.
    h.settle();
    auto* panel = h.window().findChild<QWidget*>(QStringLiteral("playerPanel"));
    if (auto* scroll = panel ? panel->findChild<QScrollArea*>() : nullptr) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    }
}

}  // namespace

// Each shot has a name, an optional change to the harness options, the steps that bring the app to
// the wanted state, and a check that the state is really there. number() is called once per shot
// in the order they are pushed, so moving a shot can change the prefix of its name.
void addDetourShots(std::vector<Shot>& shots, const std::function<QString()>& number) {
    shots.push_back({number() + QStringLiteral("-routes-detour-planned"), nullptr,
                     [](AppHarness& h) {
                         // There is no play() here: the detour is only planned, set on the player
                         // settings without starting a run.
                         addCanalWalk(h);
                         h.container()
                             .read(desktopPlayerSettingsProvider)
                             .setDetour(route_core::makeDetour(QStringLiteral("Bakery"),
                                                               {at(52.3712, 4.8950), at(52.3700, 4.8995)}));
                         showDetourSection(h);
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("plannedDetourChip")); }});
    shots.push_back({number() + QStringLiteral("-routes-detour-drawing"), nullptr,
                     [](AppHarness& h) {
                         play(h);
                         DetourDrawing& drawing = h.container().read(detourDrawingProvider);
                         // start() comes before the points are added, and the drawing is neither
                         // finished nor cancelled, so the draw bar is still there for the check.
                         drawing.start(DrawPurpose::live);
                         for (const auto& p : {at(52.3684, 4.8995), at(52.3675, 4.9012), at(52.3664, 4.8968)})
                             drawing.add(p);
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("drawBar")); }});
    shots.push_back({number() + QStringLiteral("-routes-detour-leave-question"), nullptr,
                     [](AppHarness& h) {
                         play(h);
                         auto* dialog = new LeaveChoiceDialog(QStringLiteral("Bakery loop"), 350, &h.window());
                         // open() returns at once, whereas exec() would block in its own event
                         // loop until someone answered and the step would never end. The window is
                         // the dialog's parent and so owns it.
                         dialog->open();
                     },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("leaveChoiceDialog")); }});
    shots.push_back({number() + QStringLiteral("-routes-reroute-menu"), fakeRoad(false),
                     [](AppHarness& h) {
                         play(h);
                         // A right click on the map, beside the route.
                         auto* card = h.window().findChild<RouteMapCard*>();
                         // The card can exist before its map does, so the map is waited for before
                         // its view is used.
                         if (!card || !testing_support::waitUntil([&] { return card->map() != nullptr; })) return;
                         ui::MapView* view = card->map()->view();
                         // toScreen turns the geographic point into a position in the view, so the
                         // click follows the map's current centre and zoom instead of relying on
                         // fixed pixels.
                         QTest::mouseClick(view, Qt::RightButton, {}, view->toScreen(at(52.3700, 4.8990)).toPoint());
                         testing_support::waitUntil(
                             [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
                     },
                     [](AppHarness&) {
                         // The menu is looked up as the application's active popup, and the object
                         // name tells it apart from any other menu that might be open.
                         auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                         return menu && menu->isVisible() && menu->objectName() == QLatin1String("rerouteMenu");
                     }});
    shots.push_back(
        {number() + QStringLiteral("-routes-rerouting"), fakeRoad(true),
         [](AppHarness& h) {
             play(h);
             // Kept for good, as the held answer is.
             auto* working = new auto(testing_support::startTask(
                 h.container().read(liveRerouteProvider).reroute(at(52.3680, 4.9030), route_core::RerouteKind::goTo)));
             // The task is started, not run: the gate never opens, so runTask would reach its
             // timeout and throw. The heap copy keeps the coroutine's driver and result alive
             // after this step returns.
             Q_UNUSED(working);
             // Returns as soon as the reroute reports a state, since its end will never come.
             testing_support::waitUntil([&] { return h.container().read(liveRerouteProvider).state().has_value(); });
         },
         [](AppHarness& h) {
             return h.container().read(liveRerouteProvider).state().has_value() &&
                    showsNamed(h, QStringLiteral("rerouteProgress"));
         }});
    shots.push_back(
        {number() + QStringLiteral("-routes-rerouted"), fakeRoad(false),
         [](AppHarness& h) {
             play(h);
             // No gate holds this answer, so runTask can wait for the reroute to end, and it
             // rethrows if the reroute throws.
             testing_support::runTask(
                 h.container().read(liveRerouteProvider).reroute(at(52.3680, 4.9030), route_core::RerouteKind::goTo));
             showDetourSection(h);
         },
         [](AppHarness& h) {
             // The opposite of the check before: the player now has a detour and the reroute no
             // longer reports a state, so it was both taken and finished.
             return h.container().read(desktopPlaybackProvider).state().detour != nullptr &&
                    !h.container().read(liveRerouteProvider).state().has_value();
         }});
}

}  // namespace vepra::tour
