// The routes panel and the control interface's /play start a run by the same rule: for each
// phone the start button is on exactly when /play plays, and /play's refusal keeps its text.
// Once a run plays, a tick moves the map's marker and leaves the card's face alone.
#include "features/automation/application/desktop_automation_controller.h"
#include "features/devices/application/devices_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/panel_controls.h"
#include "features/routes/presentation/player_panel.h"
#include "features/routes/presentation/route_map_card.h"
#include "features/routes/presentation/routes_page.h"
#include "foundation/core/json.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/desktop_shell.h"
#include "testing/app/app_harness.h"
#include "testing/geo_points.h"
#include "testing/loopback_http.h"
#include "testing/run_task.h"
#include "ui/map/route_map.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using testing_support::AppHarness;
using testing_support::waitUntil;

// The usbmux lists below carry this same UDID, so the developer mode set for it and the later
// selection both concern the listed phone.
const QString kUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");

// What a test needs from one HTTP reply. The status stays 0 when no number can be read, and the
// error stays empty when the body is not a JSON object with an "error" key.
struct Answer {
    int status = 0;
    QString error;
};

// Builds the request by hand and picks the reply apart by position. Content-Length is the size of
// the byte array, so it stays right for a body with non-ASCII text.
Answer post(quint16 port, const QByteArray& path, const QByteArray& body) {
    const QByteArray request = "POST " + path +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: " +
                               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const auto reply = testing_support::rawExchange(port, request);
    Answer a;
    // In a status line such as "HTTP/1.1 409 Conflict" the version takes eight characters and a
    // space follows, so the three digits start at offset 9.
    a.status = reply.received.mid(9, 3).toInt();
    const qsizetype at = reply.received.indexOf("\r\n\r\n");
    if (at >= 0) {
        // The body starts four bytes after the start of the blank-line mark. With the last
        // argument false a malformed body gives a discarded value instead of an exception, and
        // is_object() then turns it away.
        const auto json = foundation::Json::parse(reply.received.mid(at + 4).toStdString(), nullptr, false);
        if (json.is_object() && json.contains("error"))
            a.error = QString::fromStdString(json["error"].get<std::string>());
    }
    return a;
}

// Each case starts its own app, reads the panel's verdict first and then asks /play. The order
// matters, because in the ready case the request starts the run and the button would no longer
// show the state before it.
TEST(StartRule, ThePanelAndPlayAgreeForEachPhoneAndATickOnlyMovesTheMarker) {
    struct Case {
        const char* what;
        const char* usbmux;     // the phones the fake usbmuxd lists
        const char* developer;  // what `amfi developer-mode-status` prints
        bool starts;
        std::optional<StartRefusal> refusal;  // why the panel's button is off
        int status;
        // Null means the text is built from the phone's name and state; an empty string means no
        // error is expected.
        const char* error;
    };
    const Case cases[] = {
        {"a ready iPhone",
         R"([{"UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "DeviceName": "Ana's iPhone", "ProductVersion": "16.7.2", "ConnectionType": "USB"}])",
         "true\n", true, std::nullopt, 200, ""},
        {"an iPhone with Developer Mode off",
         R"([{"UniqueDeviceID": "00008110-001A2B3C4D5E6F70", "DeviceName": "Ana's iPhone", "ProductVersion": "17.5", "ConnectionType": "USB"}])",
         "false\n", false, StartRefusal::deviceNotReady, 409, nullptr},
        {"no phone", "[]", "true\n", false, StartRefusal::noDevice, 409, "No ready phone. Check the Devices page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppHarness::Options options;
        // The expected refusal is compared as English text, so the language is fixed before the
        // app starts.
        options.languageFile = QByteArray(R"({"language":"en"})");
        AppHarness h(options);
        h.tools().setUsbmuxList(QByteArray(c.usbmux));
        h.tools().setDeveloperMode(kUdid, QByteArray(c.developer));
        ASSERT_TRUE(h.start());
        // The second point lies 400 m from the first at bearing 0, due north. The tick checks
        // below depend on this, as they expect the latitude to grow.
        testing_support::runTask(h.container()
                                     .read(routesProvider)
                                     .addDrawn(QStringLiteral("Canal walk"),
                                               {testing_support::at(52.37, 4.89),
                                                route_core::destination(testing_support::at(52.37, 4.89), 0, 400)}));
        Devices& devices = h.container().read(devicesProvider);
        // Waits for a loaded list of the right length in which no phone's state is still unknown.
        // For an empty list all_of is true, so the case without a phone goes on once the empty
        // list has loaded.
        ASSERT_TRUE(waitUntil([&] {
            const DeviceList* list = devices.state().valueOrNull();
            return list && list->size() == (QByteArray(c.usbmux) == "[]" ? 0 : 1) &&
                   std::all_of(list->cbegin(), list->cend(),
                               [](const Device& d) { return d.state != DeviceState::unknown; });
        }));
        if (QByteArray(c.usbmux) != "[]") h.container().read(selectedDeviceProvider).select(kUdid);
        h.settle();
        auto* page = qobject_cast<RoutesPage*>(h.shell().currentPage());
        ASSERT_NE(page, nullptr);
        PanelControls& controls = *page->playerPanel()->controls();
        ASSERT_TRUE(waitUntil([&] { return controls.mainButton()->isEnabled() == c.starts; }));
        // The wait above ends at the first match, which may be passing. After settling, the button
        // must still be in the expected state.
        h.settle();
        EXPECT_EQ(controls.mainButton()->isEnabled(), c.starts);
        // Off for the phone, not for a route still loading.
        ASSERT_TRUE(waitUntil([&] { return controls.startRefusal() == c.refusal; }));

        DesktopAutomationController& control = h.container().read(desktopAutomationControllerProvider);
        testing_support::runTask(control.setEnabled(true));
        ASSERT_TRUE(waitUntil([&] { return control.state().listening; }));
        const Answer played = post(h.controlPort(), "/play", R"({"route":"Canal walk"})");
        EXPECT_EQ(played.status, c.status) << played.error.toStdString();
        if (c.error) {
            EXPECT_EQ(played.error, QString::fromLatin1(c.error));
        } else if (!c.starts) {
            // The wait above saw exactly one phone in this case, so the front entry is the one
            // /play refused. The expected text is its name, a colon and the description of its
            // state.
            const Device* phone = devices.state().valueOrNull() ? &devices.state().valueOrNull()->front() : nullptr;
            ASSERT_NE(phone, nullptr);
            EXPECT_EQ(played.error, phone->name + QStringLiteral(": ") + deviceStateDescription(phone->state));
        }
        // Only the ready phone has a run to follow from here on.
        if (!c.starts) continue;

        DesktopPlayback& player = h.container().read(desktopPlaybackProvider);
        ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::playing; }));
        h.settle();
        RouteMapCard& card = *page->mapCard();
        ASSERT_NE(card.map(), nullptr);
        // Both counts are taken after settling, so the work caused by the start itself is already
        // in them.
        const int refreshes = card.faceRefreshes();
        const int maps = card.mapsMade();
        std::optional<ui::MapPosition> last = card.map()->inputs().position;
        ASSERT_TRUE(last.has_value());
        // The index must rise by exactly one for each second advanced. Even at 50 km/h five
        // seconds cover only about 69 m of the 400 m, so the route does not end inside the loop.
        for (int tick = 1; tick <= 5; ++tick) {
            h.scheduler().advance(1s);
            ASSERT_EQ(player.state().index, tick);
            const std::optional<ui::MapPosition> now = card.map()->inputs().position;
            ASSERT_TRUE(now.has_value());
            EXPECT_GT(now->lat, last->lat) << "tick " << tick;
            // Each tick is compared with the one before it, not with the start, so a marker that
            // stops halfway is noticed.
            last = now;
        }
        EXPECT_EQ(card.faceRefreshes(), refreshes) << "a tick decides no face";
        EXPECT_EQ(card.mapsMade(), maps);
        // A change of the run's state still does.
        testing_support::runTask(player.pause());
        ASSERT_TRUE(waitUntil([&] { return player.state().status == DesktopPlaybackStatus::paused; }));
        // This also shows that the counter does move, without which the equality after the ticks
        // would prove little.
        EXPECT_GT(card.faceRefreshes(), refreshes);
    }
}

}  // namespace
}  // namespace vepra
