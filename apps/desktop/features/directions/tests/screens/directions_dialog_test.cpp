// The directions dialog driven through its widgets against local routing and place services that
// answer in the real services' shapes.
#include "features/common/application/common_providers.h"
#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/add_pickup_button.h"
#include "features/directions/presentation/directions_dialog.h"
#include "features/directions/presentation/directions_form.h"
#include "features/directions/presentation/directions_map.h"
#include "features/directions/presentation/directions_no_key.h"
#include "features/directions/presentation/directions_result.h"
#include "features/directions/presentation/pickup_stop.h"
#include "features/directions/presentation/stop_field.h"
#include "features/places/application/places_providers.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/active_route.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/routes_page.h"
#include "features/routing/application/routing_providers.h"
#include "foundation/storage/file_system_exception.h"
#include "l10n/app_localizations.h"
#include "route_core/geo/geodesy.h"
#include "route_core/timeline/timeline_generator.h"
#include "shell/frame/desktop_shell.h"
#include "shell/overlay/snack_host.h"
#include "shell/router/app_router.h"
#include "testing/app/app_harness.h"
#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/gated_blob_store.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/format/fmt.h"
#include "ui/map/draw_map.h"
#include "ui/map/route_map.h"
#include "ui/routing/routing_service_picker.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/segmented_control.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vepra {
namespace {

using testing_support::AppHarness;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::Gate;
using testing_support::RecordedRequest;
using testing_support::waitUntil;

// The web search in front, the platform's channel behind it as in the application, and a
// computer location the test sets.
class TestGeoApi final : public GeoApi {
public:
    TestGeoApi(GeoApi& inner, std::optional<route_core::GeoPoint> here) : location(here), inner_(inner) {}
    QCoro::Task<std::vector<route_core::PlaceHit>> search(QString query,
                                                          std::optional<route_core::GeoPoint> near) override {
        auto searching = inner_.search(query, near);
        co_return co_await std::move(searching);
    }
    // Answers with the field's value at the time of the call, so a test can take the location away
    // or supply one while the dialog is open.
    QCoro::Task<std::optional<route_core::GeoPoint>> lastKnown() override { co_return location; }
    std::optional<route_core::GeoPoint> location;

private:
    // Not owned. The fixture keeps the wrapped object alive in stock_.
    GeoApi& inner_;
};

// The platform's search behind the web search: missing, or failing while told to.
class TestChannel final : public PlatformChannel {
public:
    // Keeps a reference to the fixture's flag and not a copy, so a change made after the
    // application started still counts. The flag must outlive the channel.
    explicit TestChannel(const bool& fails) : fails_(fails) {}
    QCoro::Task<std::optional<foundation::Json>> invoke(QString method, foundation::Json) override {
        if (fails_) throw PlatformException(QStringLiteral("network"), QStringLiteral("offline"));
        throw MissingPluginException(method);
        // Never reached, but its co_return makes the function a coroutine, so the exceptions above
        // travel in the task to the awaiting caller and do not leave the call directly.
        co_return std::nullopt;
    }

private:
    const bool& fails_;
};

// The route library's disk, which refuses writes while told to.
class FailingWrites final : public testing_support::GatedBlobStore {
public:
    using GatedBlobStore::GatedBlobStore;
    QCoro::Task<void> write(QString key, QByteArray bytes) override {
        // Throws before the inner store is touched, so a refused write leaves nothing on the disk.
        if (fail) throw foundation::FileSystemException(QStringLiteral("Disk full"), key);
        auto writing = GatedBlobStore::write(key, bytes);
        co_await std::move(writing);
    }
    bool fail = false;
};

// The stops of an OSRM request path: ".../route/v1/<profile>/<lng>,<lat>;<lng>,<lat>...".
std::vector<testing_support::LatLng> requestedStops(const RecordedRequest& r) {
    std::vector<testing_support::LatLng> out;
    const QString coords = r.path.section(QLatin1Char('/'), -1);
    for (const QString& pair : coords.split(QLatin1Char(';'))) {
        // OSRM writes longitude first, while the pairs here are latitude first, so the halves are
        // swapped. "51.41,35.715;51.44,35.735" becomes (35.715, 51.41) and (35.735, 51.44).
        out.emplace_back(pair.section(QLatin1Char(','), 1, 1).toDouble(),
                         pair.section(QLatin1Char(','), 0, 0).toDouble());
    }
    return out;
}

// A road through the asked stops with a point halfway between each two.
std::vector<testing_support::LatLng> roadThrough(const std::vector<testing_support::LatLng>& stops) {
    std::vector<testing_support::LatLng> line;
    for (size_t i = 0; i < stops.size(); ++i) {
        if (i > 0) {
            // The extra 0.001 degrees of latitude bend the road away from the straight line
            // between the stops. Between (35.715, 51.41) and (35.735, 51.44) the point is (35.726,
            // 51.425). Two stops give three points, three stops give five.
            line.emplace_back((stops[i - 1].first + stops[i].first) / 2 + 0.001,
                              (stops[i - 1].second + stops[i].second) / 2);
        }
        line.push_back(stops[i]);
    }
    return line;
}

// Runs the whole application against two local servers, one for routes and one for places. A test
// sets its flags and answers, calls start(), then open(), and works on the dialog through mouse
// and keyboard. Both server handlers read the fixture's members for each request, so an answer can
// be changed between two requests.
class DirectionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        routing.setHandler([this](const RecordedRequest& r) {
            // 18 minutes by car, an hour on foot: the time tells which request an answer was for.
            const double seconds = r.path.contains(QStringLiteral("/foot/")) ? 3600 : 1080;
            // The length of 12345 differs on purpose from that of the drawn road, so a test can
            // tell which of the two the dialog shows.
            FakeReply reply =
                FakeReply::json(200, testing_support::osrmRoute(roadThrough(requestedStops(r)), 12345, seconds));
            // Replaces the reply before the gate is attached, so a failure can be held back just
            // like a road.
            if (noRoad)
                reply = FakeReply::json(400, testing_support::osrmError("NoRoute", "Impossible route between points"));
            // Each gate holds one request, in order of arrival. Once the list is empty, further
            // requests are answered at once.
            if (!held.empty()) {
                reply.heldBy = held.front();
                held.erase(held.begin());
            }
            return reply;
        });
        places.setHandler([this](const RecordedRequest& r) {
            // Both place services share this server and are told apart by path: suggestions while
            // typing come to /api, full searches to /search.
            if (r.path.startsWith(QStringLiteral("/api")))
                return FakeReply::json(200, testing_support::photonFeatures(suggestions));
            // A search answers with one place named after what was asked.
            const QString q = r.queryValue(QStringLiteral("q")).value_or(QString());
            std::vector<testing_support::NominatimPlace> found = results;
            // "Named " has six characters, so mid(6) leaves the rest: "Named Azadi" finds one
            // place called "Azadi" with the address "Azadi, Tehran". Other texts find whatever
            // results holds, which is nothing by default.
            if (q.startsWith(QStringLiteral("Named ")))
                found = {{q.mid(6), q.mid(6) + QStringLiteral(", Tehran"), 35.7, 51.4}};
            // Returns before the gates are looked at, so a failing search uses up none of them.
            if (q.startsWith(QStringLiteral("Offline"))) return FakeReply::json(503, "{}");
            FakeReply reply = FakeReply::json(200, testing_support::nominatimResults(found));
            if (!heldSearches.empty()) {
                reply.heldBy = heldSearches.front();
                heldSearches.erase(heldSearches.begin());
            }
            return reply;
        });
    }

    // A run in `language`; with `key` the routing settings name the local OSRM server.
    void start(const char* language = "en", bool key = true) {
        AppHarness::Options o;
        o.languageFile = QByteArray(R"({"language":")") + language + "\"}";
        // The overrides are handed over before the application starts, so no provider has been
        // read with its real service by then. The URLs are taken from the running local server.
        o.configure = [this](ProviderContainer& c) {
            const QUrl search = places.url(QStringLiteral("/search"));
            const QUrl suggest = places.url(QStringLiteral("/api/"));
            c.override(placeSearchProvider, [search](ProviderContainer& made) {
                return std::make_unique<route_core::PlaceSearch>(made.read(httpGetProvider), search,
                                                                 std::chrono::seconds(8), std::chrono::milliseconds(0));
            });
            c.override(placeSuggestProvider,
                       [suggest](ProviderContainer& made) -> std::unique_ptr<route_core::PlaceSuggester> {
                           return std::make_unique<route_core::PlaceSuggest>(made.read(httpGetProvider), suggest);
                       });
            c.override(geoApiProvider, [this](ProviderContainer& made) -> std::unique_ptr<GeoApi> {
                auto api = std::make_unique<TestGeoApi>(*stockGeo(made), here);
                // A borrowed pointer: the container owns the object, and geo stays null until the
                // application first reads this provider.
                geo = api.get();
                return api;
            });
            c.override(geoChannelProvider, [this](ProviderContainer&) -> std::unique_ptr<PlatformChannel> {
                return std::make_unique<TestChannel>(channelFails);
            });
            c.override(routeRepositoryProvider, [this](ProviderContainer& made) {
                // Routes are really written to the application's support folder; the wrapper only
                // adds the switch for refusing. library borrows the store that the repository
                // holds.
                auto inner = std::make_shared<foundation::DirectoryBlobStore>(
                    foundation::under(made.read(supportFolderProvider), QStringLiteral("routes")));
                auto store = std::make_shared<FailingWrites>(inner);
                library = store.get();
                return std::make_unique<route_core::RouteRepository>(store, made.read(clockProvider));
            });
        };
        h = std::make_unique<AppHarness>(o);
        ASSERT_TRUE(h->start());
        if (key) {
            testing_support::runTask(h->container()
                                         .read(routingKeyProvider)
                                         .save(route_core::RoutingService::osrm, routing.url(QString()).toString()));
        } else {
            // Waits until the settings have been read and found without a key, so the dialog opens
            // on a settled state and not on one still loading.
            testing_support::runTask(h->container().read(routingKeyProvider).future());
        }
    }

    GeoApi* stockGeo(ProviderContainer& c) {
        // Puts the web search in front of the platform channel. The result is kept in stock_
        // because TestGeoApi holds only a reference to it.
        stock_ = std::make_unique<SearchingGeoApi>(
            MethodChannelGeoApi(c.read(geoChannelProvider), c.read(systemLocationProvider)),
            c.read(placeSearchProvider), [] { return AppLocalizations::current().localeName(); });
        return stock_.get();
    }

    DirectionsDialog* open() {
        auto* page = h->window().findChild<RoutesPage*>();
        // The function returns a value, and the ASSERT macros work only in functions returning
        // void. Hence an EXPECT followed by an explicit return.
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        QPushButton* button = page->directionsButton();
        EXPECT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        DirectionsDialog* dialog = nullptr;
        // The dialog is modal, so it is found as the active modal widget. Waiting for the spinner
        // to go makes sure the form or the no-key view is there; the result is null if no dialog
        // came up.
        EXPECT_TRUE(waitUntil([&] {
            dialog = qobject_cast<DirectionsDialog*>(QApplication::activeModalWidget());
            return dialog && dialog->isVisible() && !dialog->showsSpinner();
        }));
        return dialog;
    }

    // Clicks the dialog's map at a coordinate.
    void clickMap(DirectionsDialog* d, double lat, double lng) {
        ui::KitMap* map = d->map()->map();
        ASSERT_TRUE(map);
        // The conversion to screen coordinates needs the view's final size, so the click waits
        // until the view has been laid out.
        ASSERT_TRUE(waitUntil([&] { return map->view()->width() > 100; }));
        const QPointF at = map->view()->toScreen(testing_support::at(lat, lng));
        const int before = static_cast<int>(d->controller().requestNumber());
        QTest::mouseClick(map->view(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        // Every stop set by a click raises the request number, so a changed number shows that the
        // click has reached the controller.
        ASSERT_TRUE(waitUntil([&] { return d->controller().requestNumber() != before; }));
    }

    static QString stopName(const std::optional<NamedPoint>& p) { return p ? p->name : QStringLiteral("<none>"); }
    // A click lands within a pixel of the point, and names the stop by its own coordinates.
    static void expectAt(const std::optional<NamedPoint>& p, double lat, double lng) {
        ASSERT_TRUE(p.has_value());
        // The click is rounded to a whole pixel, so the coordinate is only near the wanted one;
        // 5e-4 degrees of latitude are about 55 metres. The name is compared with the point
        // actually stored, to five decimals.
        EXPECT_NEAR(p->point.lat, lat, 5e-4);
        EXPECT_NEAR(p->point.lng, lng, 5e-4);
        EXPECT_EQ(p->name,
                  QString::number(p->point.lat, 'f', 5) + QStringLiteral(", ") + QString::number(p->point.lng, 'f', 5));
    }

    FakeHttpServer routing;
    FakeHttpServer places;
    bool noRoad = false;
    bool channelFails = false;
    // The computer's location, which the map opens on at a street-level zoom.
    std::optional<route_core::GeoPoint> here = testing_support::at(35.725, 51.425);
    // Shared, because the test opens a gate that the server's reply holds on to as well.
    std::vector<std::shared_ptr<Gate>> held;
    std::vector<std::shared_ptr<Gate>> heldSearches;
    std::vector<testing_support::PhotonPlace> suggestions;
    std::vector<testing_support::NominatimPlace> results;
    TestGeoApi* geo = nullptr;
    FailingWrites* library = nullptr;
    std::unique_ptr<GeoApi> stock_;
    // Declared last and therefore destroyed first: the application goes down while the servers,
    // the flags and stock_ still exist.
    std::unique_ptr<AppHarness> h;
};

// Follows the plain path from an empty form to a shown route. The button must stay disabled with
// one stop set, and the map draws only a straight line until the road arrives.
TEST_F(DirectionsDialogTest, ClicksSetStartAndDestinationAndGetRouteShowsLengthAndTime) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    DirectionsForm* form = d->form();
    EXPECT_EQ(form->hintLabel()->text(), QStringLiteral("A click on the map sets the start."));
    EXPECT_FALSE(form->getRouteButton()->isEnabled());
    ASSERT_TRUE(d->routingInUse());
    EXPECT_TRUE(d->routingInUse()->text().startsWith(QStringLiteral("Routing with")));

    clickMap(d, 35.715, 51.41);
    expectAt(d->controller().state().start, 35.715, 51.41);
    EXPECT_EQ(form->startField()->edit()->text(), stopName(d->controller().state().start));
    EXPECT_FALSE(form->getRouteButton()->isEnabled());
    clickMap(d, 35.735, 51.44);
    expectAt(d->controller().state().destination, 35.735, 51.44);
    EXPECT_EQ(form->destinationField()->edit()->text(), stopName(d->controller().state().destination));
    EXPECT_EQ(d->map()->caption()->text(), QStringLiteral("Straight line until you get the route"));
    ASSERT_TRUE(form->getRouteButton()->isEnabled());

    QTest::mouseClick(form->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->result()->summaryLabel() != nullptr; }));
    ASSERT_EQ(routing.requests().size(), 1u);
    // The path begins with the start's longitude, which shows both the order of the stops and that
    // of the coordinates.
    EXPECT_TRUE(routing.last().path.startsWith(QStringLiteral("/route/v1/driving/51.41")))
        << routing.last().path.toStdString();
    const auto stops = requestedStops(routing.last());
    ASSERT_EQ(stops.size(), 2u);
    // first is the latitude, so this checks that the destination was sent second.
    EXPECT_NEAR(stops[1].first, 35.735, 5e-4);
    // The length is the drawn road's, not the service's figure.
    const double length = route_core::pathLength(d->controller().state().route->points);
    // The server's 1080 seconds make 18 minutes.
    EXPECT_EQ(form->result()->summaryText(), ui::Fmt::km(length) + QStringLiteral(" · 18 min by car"));
    EXPECT_EQ(form->result()->nameField()->text(), stopName(d->controller().state().start) + QStringLiteral(" to ") +
                                                       stopName(d->controller().state().destination));
    EXPECT_TRUE(d->map()->routeMap());
    EXPECT_TRUE(form->getRouteButton()->isEnabled());
    EXPECT_EQ(form->getRouteButton()->text(), QStringLiteral("Get route"));
}

TEST_F(DirectionsDialogTest, SavePutsTheRouteFirstAndSelectsItAndClosesTheDialog) {
    start();
    // An earlier route gives the new one something to be placed in front of.
    testing_support::runTask(
        h->container()
            .read(routesProvider)
            .addDrawn(QStringLiteral("Older"), {testing_support::at(52.37, 4.89), testing_support::at(52.38, 4.9)}));
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    // The dialog may be deleted when it closes, so its end is watched through a QPointer; the
    // plain pointer must not be used after that.
    QPointer<DirectionsDialog> alive(d);
    clickMap(d, 35.715, 51.41);
    clickMap(d, 35.735, 51.44);
    QTest::mouseClick(d->form()->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d->form()->result()->saveButton() != nullptr; }));
    QLineEdit* name = d->form()->result()->nameField();
    name->clear();
    // The blanks around the name are typed to show that they are trimmed before the route is
    // stored.
    QTest::keyClicks(name, QStringLiteral("  Airport run  "));
    QPushButton* save = d->form()->result()->saveButton();
    QTest::mouseClick(save, Qt::LeftButton);
    // Checked without waiting: the button locks within the click, so a second click cannot save
    // the route twice.
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));

    const SavedRouteList* list = h->container().read(routesProvider).state().valueOrNull();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->front().name, QStringLiteral("Airport run"));
    EXPECT_EQ(h->container().read(selectedRouteProvider).state(), std::optional<QString>(list->front().id));
    EXPECT_TRUE(h->events().contains(QStringLiteral("routeFromDirections")));

    // The next opening starts empty.
    DirectionsDialog* again = open();
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->controller().state().start.has_value());
    EXPECT_TRUE(again->form()->startField()->edit()->text().isEmpty());
}

TEST_F(DirectionsDialogTest, AFailedSaveKeepsTheDialogAndSaysWhy) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    clickMap(d, 35.715, 51.41);
    clickMap(d, 35.735, 51.44);
    QTest::mouseClick(d->form()->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d->form()->result()->saveButton() != nullptr; }));
    QLineEdit* name = d->form()->result()->nameField();
    name->clear();
    QTest::keyClicks(name, QStringLiteral("Kept"));
    // Switched on only now, so that the write made by saving is the one that fails.
    library->fail = true;
    QTest::mouseClick(d->form()->result()->saveButton(), Qt::LeftButton);
    // Said over the dialog, which covers the window, not behind it.
    SnackHost* snacks = SnackHost::of(d);
    ASSERT_TRUE(waitUntil([&] { return snacks->currentText().startsWith(QStringLiteral("Could not save: ")); }));
    EXPECT_TRUE(snacks->currentText().contains(QStringLiteral("Disk full"))) << snacks->currentText().toStdString();
    EXPECT_EQ(snacks->window(), d);
    EXPECT_TRUE(snacks->isVisible());
    // The snack's geometry is in the dialog's coordinates, so the rectangle begins at the origin
    // and has the dialog's size.
    EXPECT_TRUE(QRect(QPoint(), d->size()).contains(snacks->geometry()));
    EXPECT_TRUE(h->snacks().currentText().isEmpty()) << "nothing behind the dialog";
    // After the failure the button is enabled again and the typed name is kept, so the user can
    // simply try once more.
    ASSERT_TRUE(waitUntil([&] { return d->form()->result()->saveButton()->isEnabled(); }));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->form()->result()->nameField()->text(), QStringLiteral("Kept"));
    ASSERT_FALSE(h->errors().isEmpty());
    EXPECT_TRUE(h->errors().last().startsWith(QStringLiteral("directions: "))) << h->errors().last().toStdString();
}

// Follows the wait from the form through the request, the summary and the saved route to the
// generated timeline, where it must appear as standing still.
TEST_F(DirectionsDialogTest, APickupWithATwoMinuteWaitPausesTheSavedTimelineThere) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    DirectionsForm* form = d->form();
    clickMap(d, 35.715, 51.41);
    clickMap(d, 35.735, 51.44);
    QTest::mouseClick(form->addPickupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->pickupStop() != nullptr; }));
    // Adding the pickup also makes it the picked end, so the next map click sets it without
    // touching the two other stops.
    EXPECT_EQ(d->controller().state().picking, DirectionsEnd::pickup);
    ui::SegmentedControl* wait = form->pickupStop()->waitControl();
    ASSERT_EQ(wait->segments().size(), 4u);
    EXPECT_EQ(wait->segments()[0].label, QStringLiteral("No wait"));
    EXPECT_EQ(wait->segments()[2].label, QStringLiteral("2 min"));
    // The third choice, two minutes, is selected without any click; the rest of the test relies on
    // that.
    EXPECT_EQ(wait->selectedIndex(), 2);
    clickMap(d, 35.725, 51.43);
    expectAt(d->controller().state().pickup, 35.725, 51.43);

    QTest::mouseClick(form->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->result()->summaryLabel() != nullptr; }));
    EXPECT_EQ(requestedStops(routing.last()).size(), 3u);
    // The wait has a line of its own and is not added to the driving time.
    EXPECT_TRUE(form->result()->summaryText().endsWith(QStringLiteral("\n+ 2 min at pickup")))
        << form->result()->summaryText().toStdString();
    const DirectionsState& stops = d->controller().state();
    EXPECT_EQ(form->result()->nameField()->text(), stopName(stops.start) + QStringLiteral(" to ") +
                                                       stopName(stops.destination) + QStringLiteral(" via ") +
                                                       stopName(stops.pickup));
    QTest::mouseClick(form->result()->saveButton(), Qt::LeftButton);
    QPointer<DirectionsDialog> alive(d);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));

    ActiveRoute& active = h->container().read(activeRouteProvider);
    // The saved route becomes the active one and is loaded asynchronously. The state may hold a
    // loaded but empty value for a while, so both levels are checked before the double dereference
    // below.
    ASSERT_TRUE(waitUntil([&] {
        const auto* loaded = active.state().valueOrNull();
        return loaded && loaded->has_value();
    }));
    const route_core::GeoRoute route = **active.state().valueOrNull();
    // Only the stops become waypoints. The road answered for three stops has five points, and the
    // two halfway points are not among them.
    ASSERT_EQ(route.waypoints.size(), 3u);
    EXPECT_EQ(route.waypoints[1].pause, std::chrono::seconds(120));
    const route_core::Timeline timeline = route_core::TimelineGenerator().generate(route, {});
    int waiting = 0;
    for (const route_core::TimelineSample& s : timeline.samples()) {
        // Counts samples with no speed at the pickup's latitude, which leaves out standing samples
        // elsewhere, such as at the start.
        if (s.speed == 0 && std::abs(s.lat - route.waypoints[1].point.lat) < 1e-6) ++waiting;
    }
    // One less than the 120 seconds of the pause, which leaves room for a sample at the edge of
    // the wait.
    EXPECT_GE(waiting, 119);
}

// What happens while the first answer is held back, before the test lets it through.
struct RaceCase {
    const char* name;
    bool changeMode;  // else a stop moves
    // The held answer is an error from the service and not a road.
    bool failure;
};
// A failing case is named, not dumped as bytes.
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class DirectionsRaceTest : public DirectionsDialogTest, public ::testing::WithParamInterface<RaceCase> {};

// Holds the first answer, changes the request under it and then lets the answer through. Nothing
// of the old answer may reach the form, and a second request must show only its own.
TEST_P(DirectionsRaceTest, AnAnswerMadeObsoleteByAChangeIsDropped) {
    const RaceCase c = GetParam();
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    DirectionsForm* form = d->form();
    clickMap(d, 35.715, 51.41);
    clickMap(d, 35.735, 51.44);
    auto gate = std::make_shared<Gate>();
    // Only the first request is held; the second one below is answered at once.
    held = {gate};
    // The server chooses its reply when the request arrives and only sends it late, so the failure
    // must be set before the click.
    noRoad = c.failure;
    QTest::mouseClick(form->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return routing.requests().size() == 1; }));
    EXPECT_FALSE(form->getRouteButton()->isEnabled());
    EXPECT_EQ(form->getRouteButton()->text(), QStringLiteral("Finding a road…"));
    EXPECT_FALSE(form->modeControl()->isEnabled());
    // Stops stay editable while a request runs, unlike the mode control and the button. This is
    // how a stop can change under a running request.
    EXPECT_TRUE(form->startField()->edit()->isEnabled());

    if (c.changeMode) {
        // The control is locked while busy; the state's own operation is what a change does.
        d->controller().setMode(route_core::TravelMode::foot);
    } else {
        clickMap(d, 35.73, 51.415);
    }
    // The change frees the form at once and, with nothing shown before, asks for nothing.
    EXPECT_FALSE(d->controller().state().busy);
    EXPECT_TRUE(form->getRouteButton()->isEnabled());
    // Taken before the gate opens, so the report of the late failure cannot be missed.
    const int errorsBefore = static_cast<int>(h->errors().size());
    gate->open();
    // An obsolete failure is still reported, which gives the test something to wait for. A dropped
    // road leaves no such sign.
    if (c.failure) {
        ASSERT_TRUE(waitUntil([&] { return static_cast<int>(h->errors().size()) > errorsBefore; }));
        EXPECT_TRUE(h->errors().last().startsWith(QStringLiteral("directions: OSRM found no road")))
            << h->errors().last().toStdString();
    }
    EXPECT_FALSE(d->controller().state().route.has_value());
    EXPECT_FALSE(d->controller().state().error.has_value());
    EXPECT_FALSE(form->result()->showsError());
    EXPECT_EQ(form->result()->saveForm(), nullptr);
    // Still the first request alone: the change itself has asked for nothing.
    EXPECT_EQ(routing.requests().size(), 1u);

    // A new request after the old answer was let through: only its own answer shows.
    noRoad = false;
    QTest::mouseClick(form->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return form->result()->summaryLabel() != nullptr; }));
    ASSERT_EQ(routing.requests().size(), 2u);
    const DirectionsState& s = d->controller().state();
    if (c.changeMode) {
        // Walking takes 3600 seconds on this server and driving 1080, so an hour proves that the
        // answer belongs to the second request.
        EXPECT_EQ(s.duration, std::optional<foundation::Micros>(std::chrono::hours(1)));
        EXPECT_TRUE(form->result()->summaryText().endsWith(QStringLiteral(" · 1 h 0 min on foot")))
            << form->result()->summaryText().toStdString();
    } else {
        // With both stops set, the click moved the destination, so the shown road must end at its
        // new place.
        EXPECT_EQ(s.route->points.back().lat, s.destination->point.lat);
    }
}

// The failure is combined only with the mode change. The given names become part of the test
// names.
INSTANTIATE_TEST_SUITE_P(Changes, DirectionsRaceTest,
                         ::testing::Values(RaceCase{"modeChange", true, false}, RaceCase{"stopChange", false, false},
                                           RaceCase{"obsoleteFailure", true, true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DirectionsDialogTest, ARoutingFailureIsReportedUnderDirectionsAndShownTranslated) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    clickMap(d, 35.715, 51.41);
    clickMap(d, 35.735, 51.44);
    QTest::mouseClick(d->form()->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d->form()->result()->saveForm() != nullptr; }));
    // Set after the first route is shown, so the road succeeds and only the request caused by the
    // moved stop fails.
    noRoad = true;
    // A shown route makes a moved stop ask again by itself.
    clickMap(d, 35.73, 51.415);
    ASSERT_TRUE(waitUntil([&] { return d->form()->result()->showsError(); }));
    EXPECT_EQ(routing.requests().size(), 2u);
    // The text is the application's own for this kind of failure, not the service's "Impossible
    // route between points".
    EXPECT_EQ(d->form()->result()->errorLabel()->text(), QStringLiteral("OSRM found no road between them"));
    EXPECT_EQ(d->form()->result()->saveForm(), nullptr);
    ASSERT_FALSE(h->errors().isEmpty());
    EXPECT_TRUE(h->errors().last().startsWith(QStringLiteral("directions: "))) << h->errors().last().toStdString();
    // With the route gone, the dialog returns from the route map to the one for placing stops.
    EXPECT_TRUE(d->map()->drawMap());
    EXPECT_TRUE(d->form()->getRouteButton()->isEnabled());
}

TEST_F(DirectionsDialogTest, ThreeTypedCharactersGiveSuggestionsAfterAQuietTime) {
    start();
    // The second place has no name, only a street and a house number, so choosing it also checks a
    // hit whose name must be made up from other parts.
    suggestions = {{QStringLiteral("Azadi Tower"),
                    QStringLiteral("Azadi Square"),
                    {},
                    QStringLiteral("Tehran"),
                    {},
                    QStringLiteral("Iran"),
                    35.6997,
                    51.3380},
                   {QString(),
                    QStringLiteral("Azadi Street"),
                    QStringLiteral("12"),
                    QStringLiteral("Tehran"),
                    {},
                    {},
                    35.70,
                    51.36}};
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    StopField* field = d->form()->destinationField();
    QTest::mouseClick(field->edit(), Qt::LeftButton);
    // The press on the text alone makes this end the picked one, before anything is typed.
    EXPECT_EQ(d->controller().state().picking, DirectionsEnd::destination);
    EXPECT_TRUE(field->pickButton()->isChecked());
    QTest::keyClicks(field->edit(), QStringLiteral("Az"));
    // The condition is never true, so this simply runs the event loop for half a second, long
    // enough for a wrongly started request to show.
    waitUntil([&] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(places.requests().empty());
    EXPECT_TRUE(field->hitRows().isEmpty());

    QElapsedTimer clock;
    clock.start();
    QTest::keyClicks(field->edit(), QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return field->hitRows().size() == 2; }));
    // The suggestions must not appear sooner than 300 ms after the third character, which covers
    // the quiet time.
    EXPECT_GE(clock.elapsed(), 300);
    // Two characters asked for nothing and the third asked once, with the whole text "Aza".
    ASSERT_EQ(places.requests().size(), 1u);
    EXPECT_EQ(places.last().queryValue(QStringLiteral("q")), std::optional<QString>(QStringLiteral("Aza")));
    // No stop and no saved route: nothing to look near.
    EXPECT_FALSE(places.last().queryValue(QStringLiteral("lat")).has_value());

    QTest::mouseClick(field->hitRows().at(1), Qt::LeftButton);
    ASSERT_TRUE(d->controller().state().destination.has_value());
    EXPECT_EQ(field->edit()->text(), d->controller().state().destination->name);
    // A chosen hit keeps the service's exact point, so the tolerance is far smaller than for a map
    // click.
    EXPECT_NEAR(d->controller().state().destination->point.lat, 35.70, 1e-9);
    EXPECT_TRUE(field->hitRows().isEmpty());
    EXPECT_EQ(field->coordinatesLabel()->text(), QStringLiteral("35.70000, 51.36000"));
}

TEST_F(DirectionsDialogTest, EnterWithoutHitsSaysNothingWasFound) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    StopField* field = d->form()->startField();
    // Enter in an empty field starts no search and sends nothing.
    QTest::keyClick(field->edit(), Qt::Key_Return);
    EXPECT_FALSE(field->searching());
    EXPECT_TRUE(places.requests().empty());
    // The trailing blank shows the difference between the two texts: the message quotes what was
    // typed, while the request carries the trimmed words.
    QTest::keyClicks(field->edit(), QStringLiteral("Xyzzy plaza "));
    QTest::keyClick(field->edit(), Qt::Key_Return);
    // The server finds no place and the platform's search is missing. Together that counts as an
    // empty result, not as a failed search.
    ASSERT_TRUE(waitUntil([&] { return field->messageLabel()->isVisible(); }));
    EXPECT_EQ(field->messageLabel()->text(), QStringLiteral("Nothing found for \"Xyzzy plaza \"."));
    ASSERT_FALSE(places.requests().empty());
    EXPECT_EQ(places.requests().front().queryValue(QStringLiteral("q")),
              std::optional<QString>(QStringLiteral("Xyzzy plaza")));
}

TEST_F(DirectionsDialogTest, AFailedSearchIsReportedAndSaysWhyWhileTheHitsStay) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    StopField* field = d->form()->destinationField();
    QTest::keyClicks(field->edit(), QStringLiteral("Named Azadi"));
    QTest::keyClick(field->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return field->hits().size() == 1; }));
    // For "Offline place" the web search answers 503, and now the platform's search behind it
    // fails as well, so no source is left to answer.
    channelFails = true;
    // Pasted, so no suggestion replaces the hits first.
    field->edit()->setText(QStringLiteral("Offline place"));
    QTest::keyClick(field->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return field->messageLabel()->isVisible(); }));
    EXPECT_EQ(field->messageLabel()->text(), QStringLiteral("Search failed. Check the internet connection."));
    // The hit of the earlier search is still offered; the failure only adds its message.
    EXPECT_EQ(field->hits().size(), 1u);
    EXPECT_FALSE(field->searching());
    ASSERT_FALSE(h->errors().isEmpty());
    EXPECT_TRUE(h->errors().last().startsWith(QStringLiteral("directions: "))) << h->errors().last().toStdString();
}

// Keeps the first search waiting while a second one is answered, then releases the first. The late
// answer must not replace the newer hits or bring the spinner back.
TEST_F(DirectionsDialogTest, AnOlderSearchNeverReplacesANewerOne) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    StopField* field = d->form()->startField();
    auto gate = std::make_shared<Gate>();
    // The only gate goes to the search for "Old"; those for "New" and "Later" are answered at
    // once.
    heldSearches = {gate};
    QTest::keyClicks(field->edit(), QStringLiteral("Named Old"));
    QTest::keyClick(field->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return places.requests().size() == 1; }));
    field->edit()->clear();
    QTest::keyClicks(field->edit(), QStringLiteral("Named New"));
    QTest::keyClick(field->edit(), Qt::Key_Return);
    ASSERT_TRUE(
        waitUntil([&] { return field->hits().size() == 1 && field->hits().front().name == QStringLiteral("New"); }));
    gate->open();
    // A search of the other field goes out after the held answer was sent, so once it is in,
    // the held one has arrived too.
    StopField* other = d->form()->destinationField();
    QTest::keyClicks(other->edit(), QStringLiteral("Named Later"));
    QTest::keyClick(other->edit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return other->hits().size() == 1; }));
    // Exactly the three searches: Enter follows the typing directly, so no suggestion request is
    // sent in between.
    ASSERT_TRUE(waitUntil([&] { return places.requests().size() == 3; }));
    EXPECT_FALSE(field->searching());
    ASSERT_EQ(field->hits().size(), 1u);
    EXPECT_EQ(field->hits().front().name, QStringLiteral("New"));
}

TEST_F(DirectionsDialogTest, MyLocationSetsTheStartOrSaysThereIsNone) {
    // Cleared before start(), because the value is copied when the application builds its location
    // service.
    here.reset();
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    StopField* field = d->form()->startField();
    ASSERT_TRUE(field->myLocationButton());
    // Each end has its own extra button: the start has my-location and no remove button, and the
    // destination has no my-location button.
    EXPECT_FALSE(field->removeButton());
    EXPECT_FALSE(d->form()->destinationField()->myLocationButton());
    QTest::mouseClick(field->myLocationButton(), Qt::LeftButton);
    SnackHost* snacks = SnackHost::of(d);
    ASSERT_TRUE(waitUntil([&] { return !snacks->currentText().isEmpty(); }));
    EXPECT_TRUE(snacks->currentText().startsWith(QStringLiteral("No location for this computer.")))
        << snacks->currentText().toStdString();
    EXPECT_EQ(snacks->window(), d);
    EXPECT_TRUE(snacks->isVisible());
    EXPECT_TRUE(QRect(QPoint(), d->size()).contains(snacks->geometry()));
    EXPECT_FALSE(d->controller().state().start.has_value());

    // The service already exists, so its own field is changed; setting here would no longer have
    // an effect.
    geo->location = testing_support::at(35.725, 51.425);
    const int builds = d->map()->builds();
    QTest::mouseClick(field->myLocationButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d->controller().state().start.has_value(); }));
    EXPECT_EQ(field->edit()->text(), QStringLiteral("My location"));
    // Unlike a map click, this way of setting a stop raises the camera number, since the place may
    // lie outside the visible map.
    EXPECT_EQ(d->controller().state().camera, 1);
    // The map frames again: a new camera and a location that came.
    EXPECT_GT(d->map()->builds(), builds);
}

// The missing key replaces the form but not the map. The button must close the dialog and also
// switch the page behind it.
TEST_F(DirectionsDialogTest, WithoutAKeyTheNoKeyViewLeadsToSettings) {
    start("en", false);
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->showsNoKey());
    EXPECT_EQ(d->routingInUse(), nullptr);
    EXPECT_EQ(d->noKey()->headingLabel()->text(), QStringLiteral("Add a routing key"));
    // The map still takes clicks that set stops.
    clickMap(d, 35.715, 51.41);
    EXPECT_TRUE(d->controller().state().start.has_value());

    QPointer<DirectionsDialog> alive(d);
    QTest::mouseClick(d->noKey()->settingsButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    EXPECT_EQ(h->router().location(), QStringLiteral("/settings"));
}

// Leaving through the routing line has to close the modal dialog too, or the settings page would
// be blocked behind it.
TEST_F(DirectionsDialogTest, ChangeInTheRoutingLineSwitchesToSettings) {
    start();
    DirectionsDialog* d = open();
    ASSERT_TRUE(d && d->routingInUse());
    QPointer<DirectionsDialog> alive(d);
    QTest::mouseClick(d->routingInUse()->changeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    EXPECT_EQ(h->router().location(), QStringLiteral("/settings"));
}

TEST_F(DirectionsDialogTest, PersianDefaultNameIsolatesCoordinatesButTheSavedNameHasNoMarks) {
    start("fa");
    DirectionsDialog* d = open();
    ASSERT_TRUE(d);
    clickMap(d, 35.715, 51.41);
    clickMap(d, 35.735, 51.44);
    QTest::mouseClick(d->form()->getRouteButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return d->form()->result()->nameField() != nullptr; }));
    const QString shown = d->form()->result()->nameField()->text();
    const QString start = stopName(d->controller().state().start);
    const QString destination = stopName(d->controller().state().destination);
    // Each coordinate pair stands between U+2066 and U+2069, so its parts keep their order within
    // the right-to-left sentence.
    EXPECT_EQ(shown, QChar(0x2066) + start + QChar(0x2069) + QStringLiteral(" تا ") + QChar(0x2066) + destination +
                         QChar(0x2069));
    QPointer<DirectionsDialog> alive(d);
    QTest::mouseClick(d->form()->result()->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    const SavedRouteList* list = h->container().read(routesProvider).state().valueOrNull();
    ASSERT_TRUE(list && !list->empty());
    // The new route is first in the list, and its name reads the same as the shown one without the
    // invisible marks.
    EXPECT_EQ(list->front().name, start + QStringLiteral(" تا ") + destination);
}

}  // namespace
}  // namespace vepra

namespace vepra {
namespace {

// Share of the pixels inside `area` of `image` that differ from `background` by more than
// `contrast` in any channel.
double inkedShare(const QImage& image, const QRect& area, QColor background, int contrast) {
    int inked = 0;
    int all = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence the <= in both
    // loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            ++all;
            // One channel is enough, and the difference must be larger than the limit: with a
            // contrast of 60 and a background of 200, a value of 140 does not count and 139 does.
            if (std::abs(c.red() - background.red()) > contrast ||
                std::abs(c.green() - background.green()) > contrast ||
                std::abs(c.blue() - background.blue()) > contrast) {
                ++inked;
            }
        }
    }
    // The cast avoids integer division, and an empty area gives 0 and not a division by zero.
    return all ? static_cast<double>(inked) / all : 0.0;
}

TEST_F(DirectionsDialogTest, TheDisabledGetRouteShowsItsIconSaveIsInSightAndOnlyFiguresAreMonospaced) {
    // Goes through the whole application once per language, because text direction and digits
    // change both the layout and the summary's fonts.
    for (const char* language : {"en", "fa"}) {
        SCOPED_TRACE(language);
        start(language);
        DirectionsDialog* d = open();
        ASSERT_TRUE(d);
        DirectionsForm* form = d->form();

        // No stops yet: the button is off, and its icon still stands out from the grey fill.
        auto* getRoute = qobject_cast<ui::AppButton*>(form->getRouteButton());
        ASSERT_NE(getRoute, nullptr);
        ASSERT_FALSE(getRoute->isEnabled());
        const QImage off = getRoute->grab().toImage();
        // Samples the fill near the top edge in the middle of the button, apart from the icon and
        // the label.
        const QColor fill = off.pixelColor(getRoute->width() / 2, 3);
        // More than a tenth of the icon's area must differ clearly from the fill; an icon painted
        // in nearly the same grey would fail.
        EXPECT_GT(inkedShare(off, getRoute->iconRect(), fill, 60), 0.1) << "the disabled icon is visible";

        clickMap(d, 35.715, 51.41);
        clickMap(d, 35.735, 51.44);
        QTest::mouseClick(form->getRouteButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return form->result()->saveButton() != nullptr; }));
        h->settle();

        // "Save route" is in sight in the dialog at the window's first size, without scrolling.
        QPushButton* save = form->result()->saveButton();
        // Maps the button's corner into the viewport anew on each call, so the wait follows any
        // scrolling or layout that is still going on.
        auto inView = [&] { return QRect(save->mapTo(form->viewport(), QPoint(0, 0)), save->size()); };
        EXPECT_TRUE(waitUntil([&] { return form->viewport()->rect().contains(inView()); }))
            << inView().y() << "+" << inView().height() << " in " << form->viewport()->height();

        // The summary's words are in the reading face; only Latin figures take the monospace one.
        QLabel* summary = form->result()->summaryLabel();
        EXPECT_EQ(summary->textFormat(), Qt::RichText);
        const QString shown = summary->text();
        // The label's own font applies to the words. The monospace face comes only from the rich
        // text around the figures, so it must not be set on the label.
        EXPECT_FALSE(QFontInfo(summary->font()).family().contains(QStringLiteral("Mono"))) << "the words' face";
        if (QLatin1String(language) == QLatin1String("en")) {
            EXPECT_TRUE(shown.contains(QStringLiteral("JetBrains Mono"))) << shown.toStdString();
        } else {
            // One line: the phrase is not broken by the wide monospace spacing.
            EXPECT_LE(summary->height(), QFontMetrics(summary->font()).lineSpacing() * 3 / 2);
        }
        // Closes the modal dialog before its application is taken down.
        d->reject();
        EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
        // Ends this application before the next round. start() builds the new harness before it
        // assigns it, so without the reset two would exist at the same time.
        h.reset();
    }
}

}  // namespace
}  // namespace vepra
