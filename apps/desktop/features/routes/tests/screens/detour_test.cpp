// Detours planned before a run and taken during one, and reroutes from a right click on the map,
// driven through the routes page against the fake pymobiledevice3 and a fake routing service.
#include "features/detour/application/detour_drawing.h"
#include "features/detour/presentation/draw_bar.h"
#include "features/detour/presentation/leave_choice_dialog.h"
#include "features/detour/presentation/panel_detour.h"
#include "features/editing/application/route_editor.h"
#include "features/playback/application/desktop_playback.h"
#include "features/reroute/application/live_reroute.h"
#include "features/reroute/presentation/reroute_progress.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_map_card.h"
#include "features/routes/presentation/routes_page.h"
#include "features/routing/presentation/routing_attribution.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"
#include "shell/router/desktop_tab.h"
#include "testing/app/app_harness.h"
#include "testing/fake_routing_provider.h"
#include "testing/gate.h"
#include "testing/geo_points.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"
#include "ui/map/map_view.h"
#include "ui/map/route_map.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/detour_leave_choice.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/removable_chip.h"
#include "ui/widgets/style_util.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using route_core::GeoPoint;
using testing_support::AppHarness;
using testing_support::at;
using testing_support::FakeRoutingProvider;
using testing_support::runTask;
using testing_support::waitUntil;

// A list of one phone on USB, handed to the fake tools before the app starts.
const QByteArray kIphone = R"([{"ConnectionType": "USB", "DeviceClass": "iPhone", "DeviceName": "Ana's iPhone",
    "UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "ProductVersion": "16.7.2"}])";

// The origin of the positions in these tests: the other points are given in metres from here
// through beside().
const GeoPoint kStart = at(52.37, 4.89);

// A point `north` metres up the route's line and `east` metres beside it.
GeoPoint beside(double north, double east) {
    // Bearing 0 is north and 90 is east. beside(100, 60) goes 100 m north of kStart, then 60 m
    // east, which at this latitude is about 0.0009 degrees of longitude. Routes here run due
    // north, so the second number is the distance from the route.
    return route_core::destination(route_core::destination(kStart, 0, north), 90, east);
}

// Without a road the reroute provider stays as the harness sets it up. With one, only the lookup
// of the routing service is replaced: makeLiveReroute still builds the object under test, and the
// lambdas share ownership of the fake, so a test can change its answers while the app runs.
AppHarness::Options options(const char* language, std::shared_ptr<FakeRoutingProvider> road = nullptr) {
    AppHarness::Options o;
    o.languageFile = QByteArray("{\"language\":\"") + language + "\"}";
    if (road) {
        o.configure = [road](ProviderContainer& c) {
            c.override(liveRerouteProvider, [road](ProviderContainer& made) {
                return makeLiveReroute(
                    made, [road]() -> QCoro::Task<std::shared_ptr<route_core::RoutingProvider>> { co_return road; });
            });
        };
    }
    return o;
}

// The highest longitude among the track points of a GPX file.
double eastmost(const QByteArray& gpx) {
    static const QRegularExpression lon(QStringLiteral("lon=\"([-0-9.]+)\""));
    // The lowest longitude there is, so the first match replaces it. A file without track points
    // gives -180, which fails a check that the track goes far enough east but would pass one that
    // it stays west.
    double most = -180;
    for (const QRegularExpressionMatch& m : lon.globalMatch(QString::fromUtf8(gpx)))
        most = std::max(most, m.captured(1).toDouble());
    return most;
}

// Finds the widgets and providers anew on each call, because the page swaps its map overlay and
// chips as the state changes. It holds a reference to the harness, which must outlive it. The
// widget accessors dereference without a check, so they need a started app that shows the routes
// page.
struct DetourScreen {
    AppHarness& h;
    RoutesPage& page() { return *qobject_cast<RoutesPage*>(h.shell().currentPage()); }
    PlayerPanel& panel() { return *page().playerPanel(); }
    PanelDetour& detour() { return *panel().findChild<PanelDetour*>(); }
    RouteMapCard& card() { return *page().mapCard(); }
    DesktopPlayback& player() { return h.container().read(desktopPlaybackProvider); }
    // The overlay slot also holds the reroute's progress card, so the cast gives null for that as
    // well as for an empty slot.
    DrawBar* bar() { return qobject_cast<DrawBar*>(card().overlay()); }

    // Returns once the route is in the library. New routes go to the front of the list, and the
    // tests count on the one added last being the active route unless another is selected.
    route_core::SavedRoute add(const QString& name, std::vector<GeoPoint> points) {
        return runTask(h.container().read(routesProvider).addDrawn(name, std::move(points)));
    }
    // The phone list is set first so that it is there when the app starts looking. The wait on the
    // language matters because the tests compare translated texts: false means that the start
    // failed or the language never came.
    bool start(const char* language = "en") {
        h.tools().setUsbmuxList(kIphone);
        if (!h.start()) return false;
        return waitUntil([&] { return h.app().languageCode() == QLatin1String(language); });
    }
    // Presses the panel's main button and waits until a new play has really begun; false when the
    // button stays disabled or the play does not come.
    bool play(route_core::PlaybackRepeat repeat = route_core::PlaybackRepeat::once) {
        DesktopPlayerSettings& settings = h.container().read(desktopPlayerSettingsProvider);
        // Earlier work on the settings finishes first, so that it cannot get in the way of the
        // repeat mode set next.
        runTask(settings.settled());
        settings.setRepeat(repeat);
        QPushButton* main = panel().controls()->mainButton();
        if (!waitUntil([&] { return main->isEnabled(); })) return false;
        // Counted before the click, so the helper also works for a second run: with one play
        // behind it, it waits for two. The player's status alone would not show that the tool was
        // called again.
        const int plays = h.tools().playCount();
        QTest::mouseClick(main, Qt::LeftButton);
        return waitUntil([&] {
            return player().state().status == DesktopPlaybackStatus::playing && h.tools().playCount() == plays + 1;
        });
    }
    // Where a point lies on the map view, once the map shows.
    QPoint pixel(const GeoPoint& p) { return card().map()->view()->toScreen(p).toPoint(); }
    // The point must lie inside the visible map. It is rounded to a whole pixel, so the position
    // the app reads back is close to p but not equal to it, and checks on it need a tolerance.
    void clickMap(const GeoPoint& p, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(card().map()->view(), button, {}, pixel(p));
    }
    // Chooses an entry of the open pop-up menu by its title, as a click on it does.
    bool choose(const QString& title) {
        if (!waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; })) return false;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* a : menu->actions()) {
            if (a->text() != title) continue;
            const QPoint centre = menu->actionGeometry(a).center();
            // Two moves bring the pointer onto the entry before the press, so that the menu has
            // seen motion and made the entry current when the click comes.
            QTest::mouseMove(menu, centre - QPoint(4, 0));
            QTest::mouseMove(menu, centre);
            QTest::mouseClick(menu, Qt::LeftButton, {}, centre);
            // Leaves at once, as the click may have closed the menu and its actions must not be
            // walked any further.
            return true;
        }
        return false;
    }
    // Does not wait: no open menu gives an empty list, and a separator shows as a dash, so a
    // comparison also checks the grouping.
    QStringList menuTitles() {
        QStringList titles;
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) titles << (a->isSeparator() ? QStringLiteral("—") : a->text());
        }
        return titles;
    }
    // The lambda stores what it finds in the outer variable, so a dialog seen while waiting is the
    // one returned. Another kind of modal window casts to null and the wait goes on; after a
    // timeout the result is null, which callers assert on.
    LeaveChoiceDialog* leaveDialog() {
        LeaveChoiceDialog* dialog = nullptr;
        waitUntil(
            [&] { return (dialog = qobject_cast<LeaveChoiceDialog*>(QApplication::activeModalWidget())) != nullptr; });
        return dialog;
    }
    // A library that has not loaded gives an empty list, the same as one without routes. Nothing
    // is waited for, so callers wait for a visible effect first or poll this.
    QStringList libraryNames() {
        QStringList names;
        if (const SavedRouteList* list = h.container().read(routesProvider).state().valueOrNull()) {
            for (const auto& r : *list) names << r.name;
        }
        return names;
    }
};

// Canal walk is a straight line north, so its longitude stays put. Whatever the played track shows
// to the east must come from the detour, which makes eastmost() enough to tell the two runs apart.
TEST(Detours, APlannedDetourIsDrawnSavedAndPlayedByTheNextRun) {
    AppHarness h(options("en"));
    DetourScreen s{h};
    ASSERT_TRUE(s.start());
    const auto canal = s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
    PanelDetour& detour = s.detour();
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() != nullptr; }));
    EXPECT_EQ(ui::plainText(detour.noneLabel()), "None");
    EXPECT_EQ(detour.addChip()->toolTip(), "Add detour");

    // A library of one route offers only drawing.
    ASSERT_NE(detour.openMenu(), nullptr);
    EXPECT_EQ(s.menuTitles(), QStringList{"Draw on the map"});
    ASSERT_TRUE(s.choose("Draw on the map"));
    ASSERT_TRUE(waitUntil([&] { return s.bar() != nullptr && s.card().map() != nullptr; }));
    DrawBar& bar = *s.bar();
    EXPECT_EQ(bar.nameField()->text(), "Detour");
    EXPECT_EQ(bar.help()->text(),
              "Click the map to add points. Start near the road you leave, end near where you rejoin.");
    EXPECT_EQ(bar.saveButton()->text(), "Save detour");
    EXPECT_FALSE(bar.undoButton()->isEnabled());

    DetourDrawing& drawing = h.container().read(detourDrawingProvider);
    // Each click is waited for through the drawing's state, so that the help text and buttons can
    // be checked at one point and again at two.
    s.clickMap(beside(100, 60));
    ASSERT_TRUE(waitUntil([&] { return drawing.state().points.size() == 1; }));
    EXPECT_EQ(ui::plainText(bar.help()), "1 point. Start near the road you leave, end near where you rejoin.");
    EXPECT_TRUE(bar.undoButton()->isEnabled());
    EXPECT_TRUE(bar.clearButton()->isEnabled());
    EXPECT_FALSE(bar.saveButton()->isEnabled()) << "one point is no line";
    s.clickMap(beside(250, 60));
    ASSERT_TRUE(waitUntil([&] { return drawing.state().points.size() == 2; }));
    EXPECT_EQ(ui::plainText(bar.help()), "2 points. Start near the road you leave, end near where you rejoin.");
    EXPECT_TRUE(bar.saveButton()->isEnabled());
    // Undo takes back the last point, from two to one, and the save button must follow it down.
    // The same point is then clicked again to go on with a line of two.
    QTest::mouseClick(bar.undoButton(), Qt::LeftButton);
    EXPECT_EQ(drawing.state().points.size(), 1u);
    EXPECT_FALSE(bar.saveButton()->isEnabled());
    s.clickMap(beside(250, 60));
    ASSERT_TRUE(waitUntil([&] { return bar.saveButton()->isEnabled(); }));

    // Saved under its typed name; two quick presses save once.
    const std::vector<GeoPoint> drawn = drawing.state().points;
    bar.nameField()->setText(QStringLiteral("Bakery"));
    QTest::mouseClick(bar.saveButton(), Qt::LeftButton);
    QTest::mouseClick(bar.saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return detour.plannedChip() != nullptr; }));
    EXPECT_EQ(drawing.state().purpose, DrawPurpose::none);
    EXPECT_EQ(s.bar(), nullptr);
    // Had the second press saved as well, Bakery would stand here twice.
    EXPECT_EQ(s.libraryNames(), (QStringList{"Bakery", "Canal walk"}));
    // The new route goes first, yet the detour belongs to the route it was drawn on.
    ASSERT_TRUE(h.container().read(activeSavedRouteProvider).value().has_value());
    EXPECT_EQ(h.container().read(activeSavedRouteProvider).value()->id, canal.id);
    // The planned detour lives in the player settings, not in the drawing, which is how it
    // outlasts the draw bar and reaches the next run.
    const route_core::DetourPtr planned = h.container().read(desktopPlayerSettingsProvider).state().detour;
    ASSERT_NE(planned, nullptr);
    EXPECT_EQ(planned->name(), "Bakery");
    EXPECT_EQ(planned->points(), drawn);
    EXPECT_TRUE(detour.plannedChip()->label().startsWith("Bakery · ")) << detour.plannedChip()->label().toStdString();
    EXPECT_EQ(detour.plannedChip()->deleteButton()->toolTip(), "Remove detour");
    // Idle, the map already draws the route with the detour.
    ASSERT_TRUE(waitUntil([&] { return s.card().map() && !s.card().map()->inputs().detourPoints.empty(); }));

    // The next run plays it: the phone's track goes out to the drawn line.
    ASSERT_TRUE(s.play());
    // Plays are numbered from 1. The line was drawn 60 m east of the route; asking for more than
    // 40 m leaves room for pixel rounding and still cannot be met by the plain route at 0 m.
    EXPECT_GT(eastmost(h.tools().playedGpx(1)), beside(0, 40).lng) << h.tools().playedGpx(1).left(400).toStdString();
    ASSERT_NE(s.player().state().detour, nullptr);
    EXPECT_EQ(s.player().state().detour->detour->name(), "Bakery");
    runTask(s.player().stop());

    // Removing it plays the plain route again.
    ASSERT_TRUE(waitUntil([&] { return detour.plannedChip() != nullptr; }));
    QTest::mouseClick(detour.plannedChip()->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(h.container().read(desktopPlayerSettingsProvider).state().detour, nullptr);
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() != nullptr; }));
    ASSERT_TRUE(s.play());
    // Back on the plain route the track should stay at 0 m; the 5 m allow for small deviations and
    // lie well below the detour's 60 m.
    EXPECT_LT(eastmost(h.tools().playedGpx(2)), beside(0, 5).lng);
    runTask(s.player().stop());
}

// Covers the two ways to fill the planned detour: a new drawing, whose name falls back when blank,
// and a route already in the library.
TEST(Detours, ABlankNameSavesARouteCalledRouteAndAnotherSavedRouteCanBePlanned) {
    AppHarness h(options("en"));
    DetourScreen s{h};
    ASSERT_TRUE(s.start());
    // The order of the two adds matters: Canal walk comes last and so is the active route, which
    // leaves Bakery loop to be offered as a detour.
    s.add(QStringLiteral("Bakery loop"), {beside(100, 50), beside(300, 50)});
    const auto canal = s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
    PanelDetour& detour = s.detour();
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() != nullptr; }));

    ASSERT_NE(detour.openMenu(), nullptr);
    EXPECT_EQ(s.menuTitles(), (QStringList{"Draw on the map", "—", "Bakery loop"}));
    ASSERT_TRUE(s.choose("Draw on the map"));
    ASSERT_TRUE(waitUntil([&] { return s.bar() != nullptr && s.card().map() != nullptr; }));
    s.clickMap(beside(100, 60));
    s.clickMap(beside(250, 60));
    // The button needs two points, so this one wait covers both clicks.
    ASSERT_TRUE(waitUntil([&] { return s.bar()->saveButton()->isEnabled(); }));
    // Spaces alone count as no name. The saved route is then called Route, not Detour, which is
    // just the text the field opens with.
    s.bar()->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(s.bar()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return detour.plannedChip() != nullptr; }));
    EXPECT_EQ(s.libraryNames(), (QStringList{"Route", "Canal walk", "Bakery loop"}));
    EXPECT_EQ(h.container().read(desktopPlayerSettingsProvider).state().detour->name(), "Route");

    // Another saved route as the planned detour replaces it, with that route's line.
    QTest::mouseClick(detour.plannedChip()->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() != nullptr; }));
    ASSERT_NE(detour.openMenu(), nullptr);
    // The route just drawn is now offered too, while the active Canal walk is still left out.
    EXPECT_EQ(s.menuTitles(), (QStringList{"Draw on the map", "—", "Route", "Bakery loop"}));
    ASSERT_TRUE(s.choose("Bakery loop"));
    ASSERT_TRUE(waitUntil([&] { return detour.plannedChip() != nullptr; }));
    const route_core::DetourPtr planned = h.container().read(desktopPlayerSettingsProvider).state().detour;
    EXPECT_EQ(planned->name(), "Bakery loop");
    ASSERT_EQ(planned->points().size(), 2u);
    // The first point of the saved route stays first. The tolerance of 1e-6 degrees is about 11 cm
    // of latitude, tight enough because no pixel is involved here.
    EXPECT_NEAR(planned->points()[0].lat, beside(100, 50).lat, 1e-6);
    EXPECT_EQ(h.container().read(activeSavedRouteProvider).value()->id, canal.id);
    EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n').toStdString();
}

// Runs the same steps for a saved and a drawn line, for a mode that takes a live detour and one
// that refuses it, and in both languages. The refused case must leave the run alone yet keep the
// drawn line in the library.
TEST(Detours, ALiveDetourAsksWhereToLeaveAndThePhoneTakesIt) {
    struct Case {
        const char* name;
        const char* language;
        route_core::PlaybackRepeat repeat;
        bool drawn;           // drawn on the map, else another saved route
        const char* refusal;  // the snack, none when taken
    };
    const Case cases[] = {
        {"saved route, once", "en", route_core::PlaybackRepeat::once, false, nullptr},
        {"drawn, loop", "en", route_core::PlaybackRepeat::loop, true, nullptr},
        {"drawn, ping-pong, Persian", "fa", route_core::PlaybackRepeat::pingPong, true,
         "انحراف در حین پخش با «یک بار» و «تکرار پیاپی» کار می‌کند، نه با «رفت و برگشت»"},
    };
    for (const Case& c : cases) {
        // Each case gets an app of its own, so play counts start from zero again. The trace names
        // the case in a failure; a failed ASSERT ends the whole test and skips the cases after it.
        SCOPED_TRACE(c.name);
        AppHarness h(options(c.language));
        DetourScreen s{h};
        ASSERT_TRUE(s.start(c.language));
        s.add(QStringLiteral("Bakery loop"), {beside(100, 50), beside(300, 50)});
        const auto canal = s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
        // Selected by hand, so the played route does not depend on the order of the adds.
        h.container().read(selectedRouteProvider).setState(canal.id);
        ASSERT_TRUE(s.play(c.repeat));
        PanelDetour& detour = s.detour();
        // The button belongs to a running play, so its arrival also shows that the panel has
        // switched from planning to live.
        ASSERT_TRUE(waitUntil([&] { return detour.detourNowButton() != nullptr; }));
        EXPECT_EQ(detour.note(), nullptr);

        // The played route itself is never offered.
        QTest::mouseClick(detour.detourNowButton(), Qt::LeftButton);
        const bool fa = QLatin1String(c.language) == QLatin1String("fa");
        const QString draw = fa ? QStringLiteral("کشیدن روی نقشه") : QStringLiteral("Draw on the map");
        EXPECT_EQ(s.menuTitles(), (QStringList{draw, "—", "Bakery loop"}));
        if (c.drawn) {
            ASSERT_TRUE(s.choose(draw));
            ASSERT_TRUE(waitUntil([&] { return s.bar() != nullptr && s.card().map() != nullptr; }));
            EXPECT_EQ(s.card().caption(), nullptr) << "the bar replaces the caption";
            EXPECT_EQ(s.bar()->saveButton()->text(), fa ? "رفتن به انحراف" : "Take detour");
            s.clickMap(beside(100, 60));
            s.clickMap(beside(250, 60));
            ASSERT_TRUE(waitUntil([&] { return s.bar()->saveButton()->isEnabled(); }));
            // This press does not save yet: it leads to the question where to leave, and the line
            // goes into the library after the answer.
            QTest::mouseClick(s.bar()->saveButton(), Qt::LeftButton);
        } else {
            ASSERT_TRUE(s.choose("Bakery loop"));
        }

        // Dismissing the question keeps everything as it was; answering it goes on.
        LeaveChoiceDialog* dialog = s.leaveDialog();
        ASSERT_NE(dialog, nullptr);
        const QString shownName =
            c.drawn ? (fa ? QStringLiteral("انحراف") : QStringLiteral("Detour")) : QStringLiteral("Bakery loop");
        EXPECT_EQ(dialog->choice()->titleText(),
                  (fa ? QStringLiteral("انحراف: ") : QStringLiteral("Detour: ")) + shownName);
        // It fits its content and the window: both choices on screen, no tall empty gaps.
        const QRect window(h.window().mapToGlobal(QPoint(0, 0)), h.window().size());
        EXPECT_TRUE(window.contains(dialog->geometry())) << dialog->width() << "x" << dialog->height();
        EXPECT_LE(dialog->height(), h.window().height());
        // Compares with the height the layout needs at this width, where wrapped text counts in; 2
        // pixels are allowed for rounding.
        EXPECT_LE(dialog->height(), dialog->layout()->totalHeightForWidth(dialog->width()) + 2);
        const QRect later = dialog->choice()->atStartOption()->geometry();
        // The bottom edge of the later option is carried over into the dialog's coordinates, so an
        // option cut off at the bottom fails here.
        EXPECT_LE(dialog->choice()->mapTo(dialog, later.bottomLeft()).y(), dialog->height());
        if (c.drawn) {
            dialog->reject();
            ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
            // Nothing should happen after a dismissal, so there is no change to wait for. Settling
            // gives a wrong save or a closed bar the time to show before the checks.
            h.settle();
            EXPECT_NE(s.bar(), nullptr) << "the drawing goes on";
            // Still the two routes added above: a dismissed question must not have saved the
            // drawing.
            EXPECT_EQ(s.libraryNames().size(), 2);
            QTest::mouseClick(s.bar()->saveButton(), Qt::LeftButton);
            dialog = s.leaveDialog();
            ASSERT_NE(dialog, nullptr);
        }
        QTest::mouseClick(dialog->choice()->nowOption(), Qt::LeftButton);

        if (c.refusal) {
            // The snack is waited for first, so the checks that nothing changed run after the
            // refusal and not before the app has reacted. The single play is the one started at
            // the top.
            ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
            EXPECT_EQ(h.snacks().currentText(), QString::fromUtf8(c.refusal));
            EXPECT_FALSE(h.snacks().persistent());
            EXPECT_EQ(h.tools().playCount(), 1);
            EXPECT_EQ(s.player().state().detour, nullptr);
        } else {
            // A live detour is a second play with a new track, so the count goes from 1 to 2 and
            // the detour appears in the player's state.
            ASSERT_TRUE(waitUntil([&] { return s.player().state().detour != nullptr && h.tools().playCount() == 2; }));
            // The phone's new track goes out to the detour's line.
            EXPECT_GT(eastmost(h.tools().playedGpx(2)), beside(0, 40).lng);
            ASSERT_TRUE(waitUntil([&] { return detour.note() != nullptr; }));
            const QString text = ui::plainText(detour.note()->textLabel());
            const QString name = c.drawn ? QStringLiteral("Detour") : QStringLiteral("Bakery loop");
            // Only the start of the text is compared, since what follows is a time that depends on
            // when the test runs.
            EXPECT_TRUE(text.startsWith("Detour: " + name + ". Rejoins the route at ")) << text.toStdString();
            EXPECT_EQ(detour.attribution(), nullptr) << "a line of the user's own is not routed";
        }
        if (c.drawn) {
            // The drawn line is a route of the library either way, and the drawing has ended.
            ASSERT_TRUE(waitUntil([&] { return s.libraryNames().size() == 3; }));
            EXPECT_EQ(s.libraryNames().first(), fa ? "انحراف" : "Detour");
            EXPECT_EQ(s.bar(), nullptr);
        }
        EXPECT_EQ(h.container().read(activeSavedRouteProvider).value()->id, canal.id);
        runTask(s.player().stop());
    }
}

// One run goes through a dismissed menu, a reroute held halfway, a second request meanwhile and a
// failing service. The play count tells which of them reached the phone.
TEST(Reroutes, ARightClickReroutesWithItsProgressAndItsFailures) {
    auto road = std::make_shared<FakeRoutingProvider>();
    // The fake keeps a bare pointer to the gate, so the gate is declared before the harness and
    // outlives the app that may still be waiting on it.
    testing_support::Gate gate;
    road->gate = &gate;
    // The last point is the one clicked below and also the furthest east, so the end of the new
    // track can be checked with eastmost().
    const std::vector<GeoPoint> line{kStart, beside(100, 200), beside(150, 300)};
    road->answer(FakeRoutingProvider::road(line));
    AppHarness h(options("en", road));
    DetourScreen s{h};
    ASSERT_TRUE(s.start());
    s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
    ASSERT_TRUE(s.play());
    // Both must be there: the caption shows that no overlay has taken its place, and the map is
    // what the clicks go to.
    ASSERT_TRUE(waitUntil([&] { return s.card().caption() != nullptr && s.card().map() != nullptr; }));

    // Cancel, or a click outside: nothing is asked of the service.
    s.clickMap(beside(150, 300), Qt::RightButton);
    EXPECT_EQ(s.menuTitles(), (QStringList{"Go here", "Go via here", "—", "Cancel"}));
    ASSERT_TRUE(s.choose("Cancel"));
    h.settle();
    s.clickMap(beside(150, 300), Qt::RightButton);
    ASSERT_FALSE(s.menuTitles().isEmpty());
    QApplication::activePopupWidget()->close();
    h.settle();
    EXPECT_TRUE(road->requests.empty());
    EXPECT_TRUE(h.snacks().currentText().isEmpty());

    // Go here: the progress card while the road is found, then the new destination.
    s.clickMap(beside(150, 300), Qt::RightButton);
    ASSERT_TRUE(s.choose("Go here"));
    // The gate is still closed, so the request hangs and the progress card stays up long enough to
    // be checked.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RerouteProgress*>(s.card().overlay()) != nullptr; }));
    EXPECT_EQ(qobject_cast<RerouteProgress*>(s.card().overlay())->textLabel()->text(), "Go here: finding a road\u2026");
    ASSERT_EQ(road->requests.size(), 1u);
    // The clicked position went through whole pixels, hence 1e-4 degrees, about 11 m of latitude.
    EXPECT_NEAR(road->requests[0].points.back().lat, beside(150, 300).lat, 1e-4);
    // A second right click still asks; the reroute itself refuses while the first works.
    s.clickMap(beside(150, 300), Qt::RightButton);
    ASSERT_TRUE(s.choose("Go via here"));
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    EXPECT_EQ(h.snacks().currentText(), "Already finding a road; wait for it");
    EXPECT_EQ(h.snacks().actionButton()->isVisible(), false);
    // Opened after the refusal was seen, so the two requests surely overlapped. The first one then
    // finishes as if the second had never been made.
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return h.tools().playCount() == 2 && s.player().state().detour != nullptr; }));
    EXPECT_NEAR(eastmost(h.tools().playedGpx(2)), line.back().lng, 1e-4);
    PanelDetour& detour = s.detour();
    ASSERT_TRUE(waitUntil([&] { return detour.note() != nullptr; }));
    // Go here ends the trip at the clicked point, so the note speaks of a destination and an end,
    // where a detour's note speaks of rejoining the route.
    EXPECT_TRUE(ui::plainText(detour.note()->textLabel()).startsWith("New destination: Go here. The trip ends at "))
        << ui::plainText(detour.note()->textLabel()).toStdString();
    // This line came from a routing service and so carries its attribution, unlike a line the user
    // drew.
    ASSERT_NE(detour.attribution(), nullptr);
    EXPECT_FALSE(detour.attribution()->text().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return s.card().caption() != nullptr; })) << "the progress card has gone";

    // A failing service: its message, without an action.
    road->answer(route_core::RoutingException("Routing service error 500", route_core::RoutingFailure::other));
    // The text of the earlier refusal may still stand, and the wait below takes any text as the
    // answer, so it is cleared first.
    h.snacks().dismiss();
    s.clickMap(beside(150, 300), Qt::RightButton);
    ASSERT_TRUE(s.choose("Go via here"));
    ASSERT_TRUE(waitUntil([&] { return !h.snacks().currentText().isEmpty(); }));
    EXPECT_FALSE(h.snacks().persistent());
    EXPECT_FALSE(h.snacks().actionButton()->isVisible());
    // Still the first play and the reroute: a failed request must not restart the phone's track.
    EXPECT_EQ(h.tools().playCount(), 2);
    runTask(s.player().stop());
}

TEST(Reroutes, TheMenuOpensOnTheReadingSideAndTheNewRoadIsFramed) {
    for (const char* language : {"en", "fa"}) {
        SCOPED_TRACE(language);
        const bool fa = QByteArray(language) == "fa";
        auto road = std::make_shared<FakeRoutingProvider>();
        // The road swings far to the east of the card before it reaches the clicked point.
        road->answer(FakeRoutingProvider::road({kStart, beside(100, 3000), beside(150, 300)}));
        AppHarness h(options(language, road));
        DetourScreen s{h};
        ASSERT_TRUE(s.start(language));
        s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
        ASSERT_TRUE(s.play());
        ASSERT_TRUE(waitUntil([&] { return s.card().caption() != nullptr && s.card().map() != nullptr; }));
        // In the view's own coordinates, the same as pixel() gives. It is used again after the
        // reroute, so it relies on the view keeping its size.
        const QRect shown(QPoint(0, 0), s.card().map()->view()->size());
        // Guards the check at the end: were the far point in view from the start, finding it there
        // later would say nothing about framing.
        EXPECT_FALSE(shown.contains(s.pixel(beside(100, 3000))));

        // The window moved so that the pointer is in the middle of the screen: the menu fits on
        // either side of it, and only the reading direction picks the side.
        const QPoint middle = QApplication::primaryScreen()->geometry().center();
        const QPoint before = s.card().map()->view()->mapToGlobal(s.pixel(beside(150, 300)));
        // Moves the window sideways by what the pointer lacks: with the point at x 700 and the
        // middle at 960, by 260 to the right. The height stays as it was.
        h.window().move(h.window().pos() + QPoint(middle.x() - before.x(), 0));
        // Measured again after the move, since the window may not land on the exact pixel; the
        // menu is compared with this real position.
        const QPoint pointer = s.card().map()->view()->mapToGlobal(s.pixel(beside(150, 300)));
        ASSERT_NEAR(pointer.x(), middle.x(), 3);
        s.clickMap(beside(150, 300), Qt::RightButton);
        ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_EQ(menu->layoutDirection(), fa ? Qt::RightToLeft : Qt::LeftToRight);
        // Half a screen must be wider than the menu, less the 3 pixels allowed above. Otherwise
        // the menu could be pushed to the other side for lack of room and the side would prove
        // nothing.
        ASSERT_LT(menu->width(), middle.x() - 3);
        if (fa) {
            EXPECT_LE(menu->geometry().right(), pointer.x()) << "opens to the left of the pointer";
        } else {
            EXPECT_GE(menu->geometry().left(), pointer.x()) << "opens to the right of the pointer";
        }
        ASSERT_TRUE(s.choose(fa ? QStringLiteral("برو اینجا") : QStringLiteral("Go here")));
        ASSERT_TRUE(waitUntil([&] { return s.player().state().detour != nullptr; }));
        // The map frames the road the phone now takes.
        ASSERT_TRUE(waitUntil([&] { return shown.contains(s.pixel(beside(100, 3000))); }));
        EXPECT_TRUE(shown.contains(s.pixel(beside(150, 300))));
        EXPECT_TRUE(shown.contains(s.pixel(kStart)));
        runTask(s.player().stop());
    }
}

// No road is given to options(), so the reroute finds no service. That failure differs from a
// service error: its snack stays until dealt with and carries a button.
TEST(Reroutes, WithoutARoutingServiceTheSnackOpensSettings) {
    AppHarness h(options("en"));
    DetourScreen s{h};
    ASSERT_TRUE(s.start());
    s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
    ASSERT_TRUE(s.play());
    ASSERT_TRUE(waitUntil([&] { return s.card().caption() != nullptr && s.card().map() != nullptr; }));
    s.clickMap(beside(150, 300), Qt::RightButton);
    ASSERT_TRUE(s.choose("Go here"));
    // Waits for persistence and not for the text, as that is what sets this snack apart from the
    // passing ones.
    ASSERT_TRUE(waitUntil([&] { return h.snacks().persistent(); }));
    EXPECT_EQ(
        h.snacks().currentText(),
        "Directions follow real roads with your own routing service: Neshan, GraphHopper or an OSRM server. Add it "
        "in Settings › Routing.");
    // Asserted before the click, because a click on a hidden button would do nothing and the wait
    // for the tab would fail without a clear reason.
    ASSERT_TRUE(h.snacks().actionButton()->isVisible());
    EXPECT_EQ(h.snacks().actionButton()->text(), "Open Settings");
    QTest::mouseClick(h.snacks().actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.router().currentTab() == DesktopTab::settings; }));
    // The play itself went on without a detour, even with another tab open, so it still has to be
    // stopped.
    EXPECT_EQ(s.player().state().detour, nullptr);
    runTask(s.player().stop());
}

// Unlike Go here, this choice needs two roads: one out to the clicked point and one back to the
// route.
TEST(Reroutes, GoViaHereIsChosenWithTheKeysAndRejoinsTheRoute) {
    auto road = std::make_shared<FakeRoutingProvider>();
    testing_support::Gate gate;
    road->gate = &gate;
    // Handed out in the order asked: first from the start to the point 300 m beside the route,
    // then from there to the route's end at 400 m.
    road->answerInTurn({FakeRoutingProvider::road({kStart, beside(150, 300)}),
                        FakeRoutingProvider::road({beside(150, 300), beside(400, 0)})});
    AppHarness h(options("fa", road));
    DetourScreen s{h};
    ASSERT_TRUE(s.start("fa"));
    s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
    ASSERT_TRUE(s.play());
    ASSERT_TRUE(waitUntil([&] { return s.card().caption() != nullptr && s.card().map() != nullptr; }));
    s.clickMap(beside(150, 300), Qt::RightButton);
    // Asserted, not just expected, since the keys below count entries and would pick another one
    // if the order changed.
    ASSERT_EQ(s.menuTitles(), (QStringList{"برو اینجا", "از اینجا رد شو", "—", "انصراف"}));
    QWidget* menu = QApplication::activePopupWidget();
    // The menu opens with no entry current: the first Down goes to the first entry, the second to
    // Go via here, and Return takes it.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RerouteProgress*>(s.card().overlay()) != nullptr; }));
    EXPECT_EQ(qobject_cast<RerouteProgress*>(s.card().overlay())->textLabel()->text(),
              "از اینجا رد شو: در حال پیدا کردن راه…");
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return s.player().state().detour != nullptr; }));
    PanelDetour& detour = s.detour();
    ASSERT_TRUE(waitUntil([&] { return detour.note() != nullptr; }));
    // The start and the end of the sentence are checked apart, because the time between them
    // changes from run to run.
    EXPECT_TRUE(ui::plainText(detour.note()->textLabel()).startsWith("انحراف: از اینجا رد شو. در "))
        << ui::plainText(detour.note()->textLabel()).toStdString();
    EXPECT_TRUE(ui::plainText(detour.note()->textLabel()).endsWith(" به مسیر برمی‌گردد."));
    EXPECT_NE(detour.attribution(), nullptr);
    runTask(s.player().stop());
}

// An open edit blocks adding a detour but not removing one, so the remove button has to work while
// the add chip is disabled.
TEST(Detours, WhileAnEditIsOpenNoDetourIsAddedButThePlannedOneCanGo) {
    AppHarness h(options("en"));
    DetourScreen s{h};
    ASSERT_TRUE(s.start());
    const auto canal = s.add(QStringLiteral("Canal walk"), {kStart, beside(400, 0)});
    PanelDetour& detour = s.detour();
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() != nullptr; }));
    RouteEditor& editor = h.container().read(routeEditorProvider);
    runTask(editor.start(canal));
    // The chip is fetched again on each try and checked for null, as the panel may be between two
    // chips at that moment.
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() && !detour.addChip()->isEnabled(); }));
    // The menu refuses by itself too, so the block does not hang on the chip being disabled.
    EXPECT_EQ(detour.openMenu(), nullptr);

    // Set straight in the settings, since the panel offers no way to plan one while the edit is
    // open.
    h.container()
        .read(desktopPlayerSettingsProvider)
        .setDetour(route_core::makeDetour("Bakery", {beside(100, 50), beside(300, 50)}));
    ASSERT_TRUE(waitUntil([&] { return detour.plannedChip() != nullptr; }));
    QTest::mouseClick(detour.plannedChip()->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(h.container().read(desktopPlayerSettingsProvider).state().detour, nullptr);
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() != nullptr; }));
    // The chip that returns after the removal must still be disabled: the edit is open until the
    // cancel below, which enables it again.
    EXPECT_FALSE(detour.addChip()->isEnabled());
    editor.cancel();
    ASSERT_TRUE(waitUntil([&] { return detour.addChip() && detour.addChip()->isEnabled(); }));
}

}  // namespace
}  // namespace vepra
