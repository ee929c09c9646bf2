// The places page driven through its widgets: place search against fake Photon and Nominatim
// services, holds on the fake pymobiledevice3 and the fake companion app, joystick moves on the
// harness's manual one-second tick, and the saved places on disk.
#include "features/common/domain/companion_app.h"
#include "features/devices/application/devices_providers.h"
#include "features/places/application/desktop_joystick_speed.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/places_providers.h"
#include "features/places/presentation/desktop_joystick_speed_chips.h"
#include "features/places/presentation/desktop_place_joystick.h"
#include "features/places/presentation/my_location_button.h"
#include "features/places/presentation/place_card.h"
#include "features/places/presentation/place_list_view.h"
#include "features/places/presentation/place_search_bar.h"
#include "features/places/presentation/places_map_card.h"
#include "features/places/presentation/places_page.h"
#include "foundation/core/json.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/desktop_shell.h"
#include "shell/frame/picker_field.h"
#include "shell/overlay/snack_host.h"
#include "testing/app/app_harness.h"
#include "testing/fake_companion_app.h"
#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"
#include "ui/format/fmt.h"
#include "ui/map/place_map.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/joystick.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/status_pill.h"
#include "ui/widgets/style_util.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGeoPositionInfoSource>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using route_core::GeoPoint;
using testing_support::AppHarness;
using testing_support::at;
using testing_support::FakeReply;
using testing_support::waitUntil;

// Shared by the fake device list and the checks on the command line, so both speak of the same
// phone.
const QString kUdid = QStringLiteral("00008110-001A2B3C4D5E6F70");
const QString kSerial = QStringLiteral("R58N123");

// The system's location service as the test wants it: a position, none (service off), or no
// answer until released.
struct Sky {
    // Read when an answer is delivered, not when it is asked for, so a change made while answers
    // are held still shows in them.
    std::optional<GeoPoint> position;
    bool held = false;
    // Answers to requests made while `held` was set, in the order they were asked.
    std::vector<std::function<void()>> pending;
    void release() {
        // Cleared before the answers run, so a request that one of them triggers is answered
        // through the event loop and not held again.
        held = false;
        // Moved out first: the loop then walks a list that no new request can add to.
        auto answers = std::move(pending);
        for (auto& answer : answers) answer();
    }
};

// Several sources may share one Sky, which each keeps alive, so the test steers them all through
// the fixture's pointer, even those created later.
class FakeSource final : public QGeoPositionInfoSource {
public:
    FakeSource(std::shared_ptr<Sky> sky, QObject* parent) : QGeoPositionInfoSource(parent), sky_(std::move(sky)) {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int) override {
        // A held answer can outlive its source, so it looks at the source through a QPointer and
        // does nothing once that is null. The Sky is captured separately and kept alive by the
        // answer itself.
        QPointer<FakeSource> self(this);
        std::shared_ptr<Sky> sky = sky_;
        auto answer = [self, sky] {
            if (!self) return;
            // No position is reported as an error at once, so a caller need not wait for its time
            // limit.
            if (!sky->position) {
                emit self->errorOccurred(ClosedError);
                return;
            }
            emit self->positionUpdated(QGeoPositionInfo(QGeoCoordinate(sky->position->lat, sky->position->lng),
                                                        QDateTime::currentDateTimeUtc()));
        };
        if (sky->held) {
            sky->pending.push_back(answer);
            return;
        }
        // Queued, so the signal comes after requestUpdate() has returned, and is dropped if the
        // source is destroyed first.
        QMetaObject::invokeMethod(this, answer, Qt::QueuedConnection);
    }

private:
    std::shared_ptr<Sky> sky_;
};

// The native geo channel: nothing to add, or a failed search.
class FakeChannel final : public PlatformChannel {
public:
    QCoro::Task<std::optional<foundation::Json>> invoke(QString, foundation::Json) override {
        // Thrown inside a coroutine, so it reaches the caller when the task is awaited.
        if (fail) throw PlatformException(QStringLiteral("search_failed"), QStringLiteral("offline"));
        // An empty array says that the system searched and found nothing. A null answer, or a
        // channel nobody serves, would be a different case.
        co_return std::optional<foundation::Json>(foundation::Json::array());
    }
    // Read at each call, so a test can switch it between two searches of the same run.
    bool fail = false;
};

// The run's own search, counting the answers it gave, so a test knows a late answer has landed.
class CountingGeoApi final : public GeoApi {
public:
    explicit CountingGeoApi(std::unique_ptr<GeoApi> inner) : inner_(std::move(inner)) {}
    QCoro::Task<std::vector<route_core::PlaceHit>> search(QString query, std::optional<GeoPoint> near) override {
        auto searching = inner_->search(std::move(query), near);
        // If the inner search throws, the exception passes straight through here and the count
        // stays as it was.
        std::vector<route_core::PlaceHit> hits = co_await std::move(searching);
        // Raised just before the hits are handed on. A test that sees the new count still has to
        // let the event loop settle before it looks at the search bar.
        ++answered;
        co_return hits;
    }
    QCoro::Task<std::optional<GeoPoint>> lastKnown() override {
        auto asking = inner_->lastKnown();
        co_return co_await std::move(asking);
    }
    int answered = 0;

private:
    std::unique_ptr<GeoApi> inner_;
};

// A device list with one USB phone. The version is the part that tests vary, since iOS 17 and
// later hold a place through a lasting process.
QByteArray usbmux(const QString& version) {
    return QStringLiteral(R"([{"ConnectionType": "USB", "DeviceClass": "iPhone", "DeviceName": "Ana's iPhone",
                              "UniqueDeviceID": "%1", "ProductVersion": "%2"}])")
        .arg(kUdid, version)
        .toUtf8();
}

// A test calls make(), then sets up phones, then calls open(). The fakes belong to the fixture and
// outlive a single run, so a test may reset `h` and call make() again, with recorded requests
// carrying over.
class PlacesPageTest : public ::testing::Test {
protected:
    // A run in the language with its fakes bound; the phones are set on `tools()` before `open`.
    void make(const char* language = "en") {
        AppHarness::Options o;
        // Gives the run its language as a settings file, for instance {"language":"fa"}, so it is
        // in place before any widget exists.
        o.languageFile = QByteArray(R"({"language":")") + language + QByteArray(R"("})");
        // These overrides replace only the outer ends: servers, channel and location source. The
        // search logic between them is the application's own.
        o.configure = [this](ProviderContainer& c) {
            c.override(placeSuggestProvider,
                       [this](ProviderContainer& box) -> std::unique_ptr<route_core::PlaceSuggester> {
                           return std::make_unique<route_core::PlaceSuggest>(
                               box.read(httpGetProvider), photon.url("/api/"), std::chrono::seconds(6));
                       });
            // No spacing between searches: the tests send several in a row.
            c.override(placeSearchProvider, [this](ProviderContainer& box) {
                QUrl geocoder = nominatim.url("/search");
                // The server keeps running, but the search is pointed at a port without a
                // listener, so the connection is refused as it would be offline.
                if (geocoderUnreachable) geocoder.setPort(testing_support::FakeHttpServer::closedPort());
                return std::make_unique<route_core::PlaceSearch>(box.read(httpGetProvider), geocoder,
                                                                 std::chrono::seconds(8), std::chrono::milliseconds(0));
            });
            if (systemSearch) {
                // Binds the fixture's own channel object, which is why a test can still change
                // `channel.fail` after the window is open.
                c.overrideWithValue<PlatformChannel>(geoChannelProvider, channel);
            } else {
                // As on Linux: nothing answers the platform channel.
                c.override(geoChannelProvider, [](ProviderContainer&) -> std::unique_ptr<PlatformChannel> {
                    return std::make_unique<UnhandledPlatformChannel>(
                        QString::fromLatin1(MethodChannelGeoApi::kChannel));
                });
            }
            c.override(geoApiProvider, [this](ProviderContainer& box) -> std::unique_ptr<GeoApi> {
                // makeGeoApi() builds the usual search from the overridden parts; the wrapper only
                // counts.
                auto counting = std::make_unique<CountingGeoApi>(makeGeoApi(box));
                // A bare pointer to what the container owns: valid only while this run lives, and
                // set again by the next make().
                geo = counting.get();
                return counting;
            });
            // A copy of the shared pointer, so the source factory depends on the Sky and not on
            // the fixture.
            std::shared_ptr<Sky> own = sky;
            c.override(systemLocationProvider, [own](ProviderContainer&) {
                return std::make_unique<SystemLocation>(testing_support::kPatience,
                                                        [own](QObject* parent) { return new FakeSource(own, parent); });
            });
        };
        h = std::make_unique<AppHarness>(o);
        // Both servers start out with empty lists, so a test that sets no answer sees a search
        // with nothing found and not an error.
        photon.answer(FakeReply::json(200, testing_support::photonFeatures({})));
        nominatim.answer(FakeReply::json(200, testing_support::nominatimResults({})));
    }

    // Starts the window and opens the places tab; true once the map shows.
    bool open() {
        if (!h->start()) return false;
        h->clickTab(DesktopTab::places);
        h->settle();
        // The map is created only when the start point is known. With the default Sky the location
        // fails at once and the map opens on the fallback point; with a held Sky this wait could
        // not succeed.
        return waitUntil([&] { return !map().showsSpinner() && map().map() != nullptr; });
    }

    // The default version lies below iOS 17. Tests of the lasting set process ask for 17.4.
    void withIphone(const char* version = "16.7.2") { h->tools().setUsbmuxList(usbmux(QString::fromLatin1(version))); }
    void withAndroid() {
        h->tools().setAdbDevices(
            {kSerial + " device usb:1-1 product:a52q model:Galaxy_A52 device:a52q transport_id:3"});
        // The companion app is listed as installed, and the port given to the fake adb is the fake
        // companion's, so forwarded requests land on its server.
        h->tools().setAdbPackages(kSerial, {companionPackage()});
        h->tools().setOption("adb.forward.port", QByteArray::number(companion.port()));
    }
    // The active device can be absent or still being examined. Tests wait here because the hold
    // button stays disabled until the state is ready.
    bool deviceReady() {
        return waitUntil([&] {
            const auto& active = h->container().read(activeDeviceProvider).value();
            return active && active->state == DeviceState::ready;
        });
    }

    // Needs the places tab to be the current page, as the cast gives null for another one. The
    // accessors below go through it on each call, so none keeps a stale widget.
    PlacesPage& page() { return *qobject_cast<PlacesPage*>(h->shell().currentPage()); }
    PlaceSearchBar& bar() { return *page().searchBar(); }
    PlaceCard& card() { return *page().placeCard(); }
    PlaceListView& list() { return *page().placeList(); }
    PlacesMapCard& map() { return *page().mapCard(); }
    // Usable only once the map exists; before that, map().map() is null.
    ui::PlaceMap& placeMap() { return *map().map(); }
    SelectedPlace& selection() { return h->container().read(selectedPlaceProvider); }
    DesktopPlaceHold& hold() { return h->container().read(desktopPlaceHoldProvider); }
    Places& places() { return h->container().read(placesProvider); }
    // Needs the saved places to be loaded, since it dereferences valueOrNull().
    const PlaceList& saved() { return *places().state().valueOrNull(); }

    // Taps the map where the point lies; the map reports the tap once no double click can follow.
    void tapMap(const GeoPoint& point) {
        // The point becomes a whole pixel, so the place actually selected lies slightly beside the
        // one asked for.
        const QPointF pixel = placeMap().view()->toScreen(point);
        QTest::mouseClick(placeMap().view(), Qt::LeftButton, {}, pixel.toPoint());
        // Waits out the double-click interval, during which the tap is not yet a selection. A
        // failed assertion here leaves only this helper; the calling test runs on.
        ASSERT_TRUE(waitUntil([&] { return !placeMap().view()->tapPending(); }));
    }
    // Returns the point that the selection really got after rounding to a pixel. Exact comparisons
    // must use this value and not the argument.
    GeoPoint tapped(const GeoPoint& near) {
        tapMap(near);
        return selection().state()->point;
    }

    // The positions given to the fake pymobiledevice3's set command, in order.
    std::vector<GeoPoint> iphoneSets() {
        std::vector<GeoPoint> out;
        for (const QStringList& call : h->tools().calls("pymobiledevice3")) {
            // Other commands of the tool are skipped, and the size check keeps the index below
            // from falling under zero.
            if (!call.contains("set") || call.size() < 2) continue;
            // Latitude and longitude are the last two arguments, whatever options stand before
            // them.
            out.push_back(at(call[call.size() - 2].toDouble(), call.back().toDouble()));
        }
        return out;
    }
    int iphoneClears() {
        int n = 0;
        // Counts the commands that give a phone its real location back.
        for (const QStringList& call : h->tools().calls("pymobiledevice3")) n += call.contains("clear") ? 1 : 0;
        return n;
    }

    // Adds to whatever the field holds: " Da" followed by "m" makes " Dam". To replace the text,
    // clear the field or select it first.
    void type(const QString& text) { QTest::keyClicks(bar().field(), text); }
    QString snack() { return h->snacks().currentText(); }

    testing_support::FakeHttpServer photon;
    testing_support::FakeHttpServer nominatim;
    testing_support::FakeCompanionApp companion;
    FakeChannel channel;
    // Set before `make`.
    bool systemSearch = true;
    bool geocoderUnreachable = false;
    CountingGeoApi* geo = nullptr;
    std::shared_ptr<Sky> sky = std::make_shared<Sky>();
    // Declared last and so destroyed first: the application ends while the servers, the channel
    // and the Sky it refers to still exist.
    std::unique_ptr<AppHarness> h;
};

// First keeps the location unanswered to see the page without a map, then releases it, then
// presses the button once with a new position and once with none.
TEST_F(PlacesPageTest, TheMapWaitsForTheStartPointAndTheMyLocationButtonFliesOrExplains) {
    make();
    // Set before the start, so the request for the start point is caught and stays open.
    sky->held = true;
    sky->position = at(35.6892, 51.389);
    ASSERT_TRUE(h->start());
    h->clickTab(DesktopTab::places);
    h->settle();
    EXPECT_EQ(page().title(), "Places");
    EXPECT_EQ(page().column()->width(), 320);
    EXPECT_TRUE(map().showsSpinner());
    // No map widget exists behind the spinner; it is created later and not just uncovered.
    EXPECT_EQ(map().map(), nullptr);
    EXPECT_EQ(card().face(), PlaceCard::Face::empty);
    EXPECT_EQ(card().emptyHint()->text(),
              "Search, or click the map to pick a place. Then Hold here: the phone sees that location until you stop.");

    // Suggestions while the start point is unknown are asked near nothing.
    photon.answer(FakeReply::json(
        200, testing_support::photonFeatures({{"Azadi Tower", "", "", "Tehran", "", "Iran", 35.6997, 51.3380}})));
    type("Azadi");
    ASSERT_TRUE(waitUntil([&] { return bar().hitRows().size() == 1; }));
    EXPECT_EQ(photon.requests()[0].queryValue("q"), "Azadi");
    // Neither coordinate is sent, as opposed to zeros, which would be a real place.
    EXPECT_FALSE(photon.requests()[0].queryValue("lat").has_value());
    EXPECT_FALSE(photon.requests()[0].queryValue("lon").has_value());
    QTest::mouseClick(bar().clearButton(), Qt::LeftButton);

    // The computer's own position opens the map, with its marker.
    sky->release();
    // The release answers the waiting request, and the map comes from that alone, without another
    // click.
    ASSERT_TRUE(waitUntil([&] { return map().map() != nullptr; }));
    EXPECT_FALSE(map().showsSpinner());
    EXPECT_NEAR(placeMap().view()->center().lat, 35.6892, 1e-6);
    EXPECT_EQ(placeMap().view()->zoom(), 15);
    EXPECT_EQ(map().myLocationButton()->toolTip(), "Show my location");
    EXPECT_EQ(map().joystick(), nullptr);
    // The button sits 16 px from the top and the right edge of the map in English.
    const QRect button = map().myLocationButton()->geometry();
    // right() is the last pixel inside the button, so a 16 px margin gives a difference of 17. The
    // limit of 32 leaves room for small changes of layout but fails if the button is on the other
    // side.
    EXPECT_LT(map().width() - button.right(), 32);
    EXPECT_LT(button.top(), 32);

    struct Case {
        const char* what;
        std::optional<GeoPoint> position;
        QString snack;
    } cases[] = {
        {"the computer moved", at(35.70, 51.40), QString()},
    // Where this platform keeps the switch.
#ifdef Q_OS_WIN
        {"location off", std::nullopt,
         "No location for this computer. Turn on Location and “Let desktop apps access your location” in Windows "
         "Settings › Privacy & security › Location, then try again."},
#else
        {"location off", std::nullopt,
         "No location for this computer. Turn on Location Services in your desktop's settings (in GNOME: Settings › "
         "Privacy › Location Services), then try again."},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous message, otherwise the wait for a text could end on an old one.
        h->snacks().dismiss();
        // Moves the view far away, so a flight to the position and a view left alone look
        // different.
        placeMap().view()->moveTo(at(40, 10), 12);
        // A copy of the focus before the click. A change of it marks a flight, and equality
        // afterwards proves that none was ordered.
        const std::optional<MapFocusState> before = h->container().read(mapFocusProvider).state();
        // The button must ask the system again: the position that opened the map is no longer the
        // right answer.
        sky->position = c.position;
        QTest::mouseClick(map().myLocationButton(), Qt::LeftButton);
        if (c.position) {
            ASSERT_TRUE(waitUntil([&] { return h->container().read(mapFocusProvider).state() != before; }));
            EXPECT_NEAR(placeMap().view()->center().lat, 35.70, 1e-6);
            EXPECT_NEAR(placeMap().view()->center().lng, 51.40, 1e-6);
            EXPECT_EQ(placeMap().view()->zoom(), 15);
            EXPECT_TRUE(snack().isEmpty());
        } else {
            ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
            EXPECT_EQ(snack(), c.snack);
            // The map stays where it was; the own marker is gone with the position.
            EXPECT_NEAR(placeMap().view()->center().lat, 40, 1e-6);
            EXPECT_EQ(h->container().read(mapFocusProvider).state(), before);
            // The earlier position is forgotten too, so no marker can go on showing a place the
            // system no longer confirms.
            EXPECT_FALSE(h->container().read(realLocationProvider).value().has_value());
        }
    }
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

// Follows one query from the first keys through the quiet time, the request and the two rows to
// the pick, then types on to see that the pick has become the near point.
TEST_F(PlacesPageTest, TypingSuggestsAfterTheQuietTimeAndAPickSelectsAndFlies) {
    make();
    ASSERT_TRUE(open());
    photon.answer(FakeReply::json(200, testing_support::photonFeatures({
                                           {"Dam Square", "", "", "Amsterdam", "", "Netherlands", 52.3731, 4.8926},
                                           {"Damrak", "", "", "Amsterdam", "", "Netherlands", 52.3760, 4.8975},
                                       })));
    EXPECT_EQ(bar().field()->placeholderText(), "Search an address, city or place");
    EXPECT_TRUE(bar().clearButton()->isHidden());

    // Two characters ask nothing and show nothing.
    type(" Da");
    EXPECT_FALSE(bar().clearButton()->isHidden());
    // The leading blank does not count, so this is still two characters, although the clear button
    // already shows for the raw text.
    EXPECT_FALSE(bar().showsResults());
    QElapsedTimer quiet;
    // Started before the third key, so the time measured covers at least the whole pause. It also
    // includes the request, which is why only a lower bound is checked.
    quiet.start();
    type("m");
    ASSERT_TRUE(waitUntil([&] { return bar().hitRows().size() == 2; }));
    EXPECT_GE(quiet.elapsed(), 340) << "suggestions wait for the typing to pause";
    // One request in all: the shorter texts did not ask.
    ASSERT_EQ(photon.requests().size(), 1u);
    const auto& asked = photon.requests()[0];
    // The query is trimmed while the field keeps its leading blank.
    EXPECT_EQ(asked.queryValue("q"), "Dam");
    // Nothing selected: the start point is the near point (no own location, no places, no routes).
    EXPECT_EQ(asked.queryValue("lat"), "52.3731");
    EXPECT_EQ(asked.queryValue("lon"), "4.8928");
    EXPECT_TRUE(bar().showsResults());
    EXPECT_EQ(bar().hitRows()[0]->findChild<ui::ElidedLabel*>("hitTitle")->text(), "Dam Square");
    EXPECT_EQ(bar().hitRows()[0]->findChild<ui::ElidedLabel*>("hitSubtitle")->text(), "Amsterdam, Netherlands");

    // Puts the view elsewhere, so that the centre checked below can only come from the pick.
    placeMap().view()->moveTo(at(40, 10), 12);
    QTest::mouseClick(bar().hitRows()[1], Qt::LeftButton);
    ASSERT_TRUE(selection().state().has_value());
    // The leading `true` is the order to fly there; a tap on the map selects without it.
    EXPECT_EQ(*selection().state(), (SelectedPlaceState{true, QStringLiteral("Damrak"), at(52.3760, 4.8975)}));
    h->settle();
    EXPECT_FALSE(bar().showsResults());
    // The typed text stays as it was and is not replaced by the name of the pick.
    EXPECT_EQ(bar().field()->text(), " Dam");
    EXPECT_FALSE(bar().field()->hasFocus());
    EXPECT_NEAR(placeMap().view()->center().lat, 52.3760, 1e-6);
    EXPECT_EQ(placeMap().view()->zoom(), 15);
    EXPECT_EQ(placeMap().inputs().selected, at(52.3760, 4.8975));

    // The card shows the pick; without a phone it cannot hold it.
    EXPECT_EQ(card().face(), PlaceCard::Face::selected);
    EXPECT_EQ(card().selectedName()->text(), "Damrak");
    EXPECT_EQ(card().selectedPoint()->text(), "52.37600, 4.89750");
    // A selection alone is not enough, the button needs a ready phone as well.
    EXPECT_FALSE(card().holdButton()->isEnabled());
    EXPECT_TRUE(card().readyHint()->isVisible());
    EXPECT_EQ(card().readyHint()->text(), "Pick a ready phone above.");
    EXPECT_TRUE(page().devicePicker()->showsEmptyText());

    // Further suggestions are asked near the selection.
    type("r");
    ASSERT_TRUE(waitUntil([&] { return photon.requests().size() == 2; }));
    // The request writes the number in its short form, 52.376, whereas the card pads it to five
    // decimals.
    EXPECT_EQ(photon.requests()[1].queryValue("lat"), "52.376");

    // Clearing empties the field and the card of hits.
    ASSERT_TRUE(waitUntil([&] { return bar().showsResults(); }));
    QTest::mouseClick(bar().clearButton(), Qt::LeftButton);
    EXPECT_TRUE(bar().field()->text().isEmpty());
    EXPECT_FALSE(bar().showsResults());
    EXPECT_TRUE(bar().clearButton()->isHidden());
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

// Takes the submitted search through its outcomes: nothing found, a message replaced by
// suggestions, a blank text, and two searches whose answers arrive in the wrong order.
TEST_F(PlacesPageTest, EnterSearchesAtOnceAndSaysWhatItFoundOrWhyNot) {
    make();
    ASSERT_TRUE(open());
    // Typed and submitted within the quiet time: the suggestion is never asked.
    type("Nowhere ");
    QTest::keyClick(bar().field(), Qt::Key_Return);
    // Checked without waiting: the search has to begin within the key press, not after the quiet
    // time.
    EXPECT_TRUE(bar().searching());
    EXPECT_FALSE(bar().spinner()->isHidden());
    // The spinner takes the place of the clear button while a search runs.
    EXPECT_TRUE(bar().clearButton()->isHidden());
    ASSERT_TRUE(waitUntil([&] { return !bar().searching(); }));
    // The message repeats the text as typed, with its trailing blank, although the request below
    // carries it trimmed.
    EXPECT_EQ(bar().message(), "Nothing found for \"Nowhere \".");
    EXPECT_TRUE(bar().messageLabel()->isVisible());
    ASSERT_EQ(nominatim.requests().size(), 1u);
    EXPECT_EQ(nominatim.requests()[0].queryValue("q"), "Nowhere");
    // Asked in the interface's language, English here.
    EXPECT_EQ(nominatim.requests()[0].header("accept-language"), "en");
    // A change of language rewords the message at once, the text it names kept in its own order.
    h->choose(ui::AppLanguage::fa);
    EXPECT_EQ(bar().message(), QString("برای «") + QChar(0x2068) + "Nowhere " + QChar(0x2069) + "» چیزی پیدا نشد.");
    EXPECT_EQ(ui::plainText(bar().messageLabel()), bar().message());
    h->choose(ui::AppLanguage::en);
    EXPECT_EQ(ui::plainText(bar().messageLabel()), "Nothing found for \"Nowhere \".");

    // Typing again replaces the message with suggestions; only the new text was ever suggested.
    photon.answer(FakeReply::json(
        200, testing_support::photonFeatures({{"Rembrandtplein", "", "", "Amsterdam", "", "", 52.366, 4.896}})));
    type("x");
    ASSERT_TRUE(waitUntil([&] { return bar().hitRows().size() == 1; }));
    EXPECT_TRUE(bar().message().isEmpty());
    // The first request of the whole test, which shows that Enter cancelled the suggestion due for
    // "Nowhere ".
    ASSERT_EQ(photon.requests().size(), 1u);
    EXPECT_EQ(photon.requests()[0].queryValue("q"), "Nowhere x");

    // A blank field submits nothing.
    QTest::mouseClick(bar().clearButton(), Qt::LeftButton);
    type("   ");
    QTest::keyClick(bar().field(), Qt::Key_Return);
    EXPECT_FALSE(bar().searching());
    // Still the single request from the first search.
    EXPECT_EQ(nominatim.requests().size(), 1u);

    // An older answer never replaces a newer one.
    auto slow = std::make_shared<testing_support::Gate>();
    // Answers each query with a hit named after it, so the rows tell which search they came from.
    // Only the answer to "Alpha" waits for the gate.
    nominatim.setHandler([slow](const testing_support::RecordedRequest& r) {
        FakeReply reply = FakeReply::json(
            200,
            testing_support::nominatimResults({{r.queryValue("q").value_or(QString()),
                                                r.queryValue("q").value_or(QString()) + ", Amsterdam", 52.37, 4.89}}));
        if (r.queryValue("q") == "Alpha") reply.heldBy = slow;
        return reply;
    });
    QTest::mouseClick(bar().clearButton(), Qt::LeftButton);
    type("Alpha");
    QTest::keyClick(bar().field(), Qt::Key_Return);
    // The held request must have reached the server before the next one is typed, otherwise there
    // would be no older answer to arrive late. It is the second after "Nowhere".
    ASSERT_TRUE(waitUntil([&] { return nominatim.requests().size() == 2; }));
    // Selected first, so that typing replaces the old text and does not append to it.
    bar().field()->selectAll();
    type("Beta");
    QTest::keyClick(bar().field(), Qt::Key_Return);
    // The bar is done as soon as the newest search is answered, even though "Alpha" is still
    // waiting.
    ASSERT_TRUE(waitUntil([&] { return !bar().searching(); }));
    ASSERT_EQ(bar().hits().size(), 1u);
    EXPECT_EQ(bar().hits()[0].name, "Beta");
    // Noted before the gate opens, so the next count can only come from the late answer.
    const int answered = geo->answered;
    slow->open();
    // Without this wait the checks below could pass merely because the late answer had not arrived
    // yet.
    ASSERT_TRUE(waitUntil([&] { return geo->answered == answered + 1; }));
    h->settle();
    ASSERT_EQ(bar().hits().size(), 1u);
    EXPECT_EQ(bar().hits()[0].name, "Beta");
    // The late answer must not touch the spinner either.
    EXPECT_FALSE(bar().searching());
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

// The web search fails in both halves. With the channel failing too the search fails; with the
// channel working and empty, the result is that nothing was found.
TEST_F(PlacesPageTest, AFailedSearchIsReportedAndShownInTheLanguage) {
    make("fa");
    ASSERT_TRUE(open());
    nominatim.answer(FakeReply::json(503, "{}"));
    // Both ends have to fail, since a system search that finds nothing would already count as an
    // answer.
    channel.fail = true;
    EXPECT_EQ(page().title(), "مکان‌ها");
    EXPECT_EQ(bar().field()->placeholderText(), "جست‌وجوی نشانی، شهر یا مکان");
    type("Tehran");
    QTest::keyClick(bar().field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !bar().searching(); }));
    EXPECT_EQ(bar().message(), "جست‌وجو نشد. اتصال اینترنت را بررسی کنید.");
    // The report keeps its English wording and names the part it came from, while the bar shows
    // the same failure in Persian.
    EXPECT_EQ(h->errors(), QStringList{"places: Search failed. Check the internet connection."});

    // The geocoder still answers 503, so the different outcome comes from the channel alone.
    channel.fail = false;
    QTest::keyClick(bar().field(), Qt::Key_Return);
    // Also waits for the message to change, so it cannot end on the text of the first search.
    ASSERT_TRUE(waitUntil([&] {
        return !bar().searching() &&
               bar().message() != "جست‌وجو نشد. اتصال اینترنت را بررسی کنید.";
    }));
    EXPECT_EQ(bar().message(), QString("برای «") + QChar(0x2068) + "Tehran" + QChar(0x2069) + "» چیزی پیدا نشد.");
}

// Here the failure comes from a refused connection and an unserved channel, the two conditions
// under which there is nothing left to ask.
TEST_F(PlacesPageTest, OfflineWithNoSystemSearchTheSearchSaysItFailedInTheLanguage) {
    const struct {
        const char* language;
        const char* failed;
    } cases[] = {
        {"en", "Search failed. Check the internet connection."},
        {"fa", "جست‌وجو نشد. اتصال اینترنت را بررسی کنید."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // These flags are read while the run is being built, so they have to stand before make().
        systemSearch = false;
        geocoderUnreachable = true;
        make(c.language);
        ASSERT_TRUE(open());
        type("Eiffel Tower");
        QTest::keyClick(bar().field(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !bar().searching(); }));
        EXPECT_EQ(bar().message(), QString::fromUtf8(c.failed));
        EXPECT_TRUE(bar().hits().empty());
        // Ends this run before the next turn builds another in the other language.
        h.reset();
    }
}

// Builds a whole run for each language and reads the header that the geocoder received.
TEST_F(PlacesPageTest, TheGeocoderIsAskedInTheInterfacesLanguage) {
    for (const char* language : {"en", "fa"}) {
        SCOPED_TRACE(language);
        systemSearch = false;
        make(language);
        ASSERT_TRUE(open());
        // The server is shared by both runs and keeps its requests, so the second turn must wait
        // for one more than it started with.
        const std::size_t before = nominatim.requests().size();
        type("Dam");
        QTest::keyClick(bar().field(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !bar().searching() && nominatim.requests().size() > before; }));
        EXPECT_EQ(nominatim.last().header("accept-language"), QByteArray(language));
        h.reset();
    }
}

// Selects an unready phone and then a ready one while a pin stays selected, so that only the phone
// decides whether the button is enabled.
TEST_F(PlacesPageTest, HoldHereWaitsForAReadyPhone) {
    make();
    // Both phones run iOS 17 or later and differ in developer mode, which the fake tool answers as
    // text with a line end.
    h->tools().setUsbmuxList(R"([
        {"UniqueDeviceID": "ios-ready", "DeviceName": "Ana's iPhone", "ProductVersion": "17.4", "ConnectionType": "USB"},
        {"UniqueDeviceID": "ios-off", "DeviceName": "Test iPhone", "ProductVersion": "17.0", "ConnectionType": "Network"}
    ])");
    h->tools().setDeveloperMode("ios-ready", "true\n");
    h->tools().setDeveloperMode("ios-off", "false\n");
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitUntil([&] { return page().devicePicker()->items().size() == 2; }));
    ASSERT_TRUE(deviceReady());
    // Gives the card a selection; without one there would be no hold button to judge.
    tapMap(at(52.3740, 4.8900));
    struct Case {
        const char* id;
        bool ready;
    } cases[] = {{"ios-off", false}, {"ios-ready", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Chosen through the state and not through the widget, so the picker must follow a change
        // it did not make.
        h->container().read(selectedDeviceProvider).select(QString::fromLatin1(c.id));
        EXPECT_EQ(page().devicePicker()->value(), std::optional<QVariant>(QString::fromLatin1(c.id)));
        EXPECT_EQ(card().holdButton()->isEnabled(), c.ready);
        EXPECT_EQ(card().readyHint()->isHidden(), c.ready);
        // Save needs no phone.
        EXPECT_TRUE(card().saveButton()->isEnabled());
    }
}

// One hold from beginning to end: the pin, the set command, joystick moves at two speeds, the
// release and the stop. Each move is measured between neighbouring set commands.
TEST_F(PlacesPageTest, AnIphoneHoldsTheDroppedPinMovesWithTheJoystickAndStops) {
    make();
    withIphone();
    ASSERT_TRUE(open());
    ASSERT_TRUE(deviceReady());
    EXPECT_EQ(page().devicePicker()->comboBox()->currentText(), "Ana's iPhone · USB");
    EXPECT_TRUE(page().devicePicker()->comboBox()->isEnabled());

    // A tap drops a pin without moving the camera.
    const GeoPoint centre = placeMap().view()->center();
    // Taken from the selection after the tap, so the comparisons below are free of the rounding to
    // a pixel.
    const GeoPoint pin = tapped(at(52.3740, 4.8900));
    EXPECT_FALSE(selection().state()->fly);
    EXPECT_FALSE(selection().state()->name.has_value());
    // No focus was ordered, which together with the unchanged centre shows that a tap leaves the
    // camera alone.
    EXPECT_FALSE(h->container().read(mapFocusProvider).state().has_value());
    EXPECT_EQ(placeMap().view()->center(), centre);
    EXPECT_EQ(card().selectedName()->text(), "Dropped pin");
    ASSERT_TRUE(card().holdButton()->isEnabled());
    EXPECT_TRUE(card().readyHint()->isHidden());

    QTest::mouseClick(card().holdButton(), Qt::LeftButton);
    // Waits for both, as the card can change before the separate tool process has recorded its
    // call.
    ASSERT_TRUE(waitUntil([&] { return card().face() == PlaceCard::Face::holding && iphoneSets().size() == 1; }));
    EXPECT_NEAR(iphoneSets()[0].lat, pin.lat, 1e-9);
    EXPECT_NEAR(iphoneSets()[0].lng, pin.lng, 1e-9);
    EXPECT_FALSE(card().busy());
    EXPECT_EQ(card().holdingPill()->text(), "Holding");
    EXPECT_EQ(card().holdingPill()->tone(), ui::PillTone::accent);
    const QString coords = ui::Fmt::latLng(pin.lat, pin.lng);
    EXPECT_EQ(card().heldName()->text(), coords) << "a dropped pin is stored under its coordinates";
    EXPECT_EQ(card().heldPoint()->text(), coords + " · Ana's iPhone");
    EXPECT_EQ(card().stopButton()->text(), "Stop fake location");
    // The phone is locked, the pin gives way to the held position, and the joystick shows.
    EXPECT_FALSE(page().devicePicker()->comboBox()->isEnabled());
    // Only the drawn pin goes. The selection itself survives the hold and returns at the stop.
    EXPECT_FALSE(placeMap().inputs().selected.has_value());
    ASSERT_TRUE(placeMap().inputs().held.has_value());
    ASSERT_NE(map().joystick(), nullptr);
    EXPECT_TRUE(map().joystick()->isVisible());
    EXPECT_EQ(map().joystick()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(map().joystick()->size(), QSize(140, 140));
    // The new place leads the recent list.
    ASSERT_EQ(list().recentTiles().size(), 1);
    EXPECT_EQ(list().recentTiles()[0]->place().name, coords);

    // Full deflection to the east: a move at once, then one a second of 5 km/h.
    ui::Joystick* pad = map().joystick()->pad();
    const QPoint middle = pad->centre().toPoint();
    QTest::mousePress(pad, Qt::LeftButton, {}, middle);
    // The knob is fully deflected at 44 px, so 60 px goes past the end and counts as full speed
    // without depending on an exact edge.
    QTest::mouseMove(pad, middle + QPoint(60, 0));
    // The first move needs no tick: the scheduler has not been advanced yet.
    ASSERT_TRUE(waitUntil([&] { return iphoneSets().size() == 2; }));
    // Distance and bearing from set i-1 to set i, so `i` must be at least 1. The calls are read
    // afresh on each use.
    auto step = [&](std::size_t i) {
        const auto sets = iphoneSets();
        return std::make_pair(route_core::distanceBetween(sets[i - 1], sets[i]),
                              route_core::bearingBetween(sets[i - 1], sets[i]));
    };
    // 5 km/h divided by 3.6 is about 1.39 m/s, so one second's move covers about 1.39 m.
    EXPECT_NEAR(step(1).first, 5 / 3.6, 0.05);
    EXPECT_NEAR(step(1).second, 90, 0.5);
    // The harness's clock moves only when told to, so one second here is exactly one tick and one
    // further move.
    h->scheduler().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return iphoneSets().size() == 3; }));
    EXPECT_NEAR(step(2).first, 5 / 3.6, 0.05);
    // The card follows the moves.
    EXPECT_EQ(card().heldPoint()->text(),
              ui::Fmt::latLng(iphoneSets()[2].lat, iphoneSets()[2].lng) + " · Ana's iPhone");

    // Car from the next move on: ten times as far for the same deflection.
    DesktopJoystickSpeedChips* chips = card().speedChips();
    ASSERT_EQ(chips->chips().size(), 3u);
    EXPECT_TRUE(chips->chips()[0]->isChecked());
    EXPECT_EQ(chips->chips()[2]->options().value, "50 km/h");
    // Clicked while the knob is still pressed: the speed changes within the running movement, and
    // no move is sent until the next tick.
    QTest::mouseClick(chips->chips()[2], Qt::LeftButton);
    EXPECT_TRUE(chips->chips()[2]->isChecked());
    EXPECT_FALSE(chips->chips()[0]->isChecked());
    h->scheduler().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return iphoneSets().size() == 4; }));
    // 50 divided by 3.6 is about 13.89 m for the one second.
    EXPECT_NEAR(step(3).first, 50 / 3.6, 0.1);

    // Release stops the moves.
    QTest::mouseRelease(pad, Qt::LeftButton, {}, middle + QPoint(60, 0));
    EXPECT_FALSE(map().joystick()->moving());
    // Three ticks that would each have sent a move; settling gives a stray one time to be recorded
    // before the count.
    h->scheduler().advance(3s);
    h->settle();
    EXPECT_EQ(iphoneSets().size(), 4u);

    // Stop: the phone gets its real location back, the card shows the pick again.
    QTest::mouseClick(card().stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return iphoneClears() == 1; }));
    EXPECT_EQ(card().face(), PlaceCard::Face::selected);
    EXPECT_EQ(map().joystick(), nullptr);
    // The same point as before the hold, without a new tap.
    EXPECT_EQ(placeMap().inputs().selected, pin);
    EXPECT_TRUE(page().devicePicker()->comboBox()->isEnabled());
    // The speed stays for the next hold.
    EXPECT_EQ(h->container().read(desktopJoystickSpeedProvider).state(), 50);
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

// The pad disappears under a pressed mouse button and no release ever arrives, so the end of the
// hold itself has to stop the ticking.
TEST_F(PlacesPageTest, EndingTheHoldWhileTheKnobIsHeldSendsNothingMore) {
    make();
    withIphone();
    ASSERT_TRUE(open());
    ASSERT_TRUE(deviceReady());
    tapMap(at(52.3740, 4.8900));
    QTest::mouseClick(card().holdButton(), Qt::LeftButton);
    // The first set process records its call before a move replaces it.
    ASSERT_TRUE(waitUntil([&] { return map().joystick() != nullptr && iphoneSets().size() == 1; }));
    ui::Joystick* pad = map().joystick()->pad();
    QTest::mousePress(pad, Qt::LeftButton, {}, pad->centre().toPoint());
    // Up on the screen is a negative y and means north.
    QTest::mouseMove(pad, pad->centre().toPoint() + QPoint(0, -30));
    ASSERT_TRUE(waitUntil([&] { return iphoneSets().size() == 2; }));
    // Two thirds of the way north.
    const auto sets = iphoneSets();
    // 30 of 44 px is a deflection of about 0.68, which turns 1.39 m into about 0.95 m.
    EXPECT_NEAR(route_core::distanceBetween(sets[0], sets[1]), 5 / 3.6 * 30 / 44, 0.05);
    // A bearing slightly west of north reads almost 360. The remainder turns 359.9 into -0.1, so
    // both sides of north count as close to zero.
    EXPECT_NEAR(std::remainder(route_core::bearingBetween(sets[0], sets[1]), 360.0), 0, 0.5);

    // Stopped through the hold itself, because a click on the button would need the mouse that is
    // pressing the pad. From here on `pad` must not be used.
    testing_support::runTask(hold().stop());
    EXPECT_EQ(map().joystick(), nullptr);
    // Five ticks, enough to show a timer that was left running.
    h->scheduler().advance(5s);
    h->settle();
    EXPECT_EQ(iphoneSets().size(), 2u);
    EXPECT_EQ(iphoneClears(), 1);
}

// From iOS 17 the set process is what holds the phone. One that dies three seconds in (the phone
// unplugged) takes the card back from holding, with the tool's words.
TEST_F(PlacesPageTest, AHoldWhoseSetDiesIsShownAsEndedWithTheToolsText) {
    make();
    withIphone("17.4");
    // Tells the fake tool to end its set process after three seconds, long enough for the card to
    // show the hold first.
    h->tools().setOption("set.dies.after", "3");
    // NoDeviceConnectedError's text.
    h->tools().setOption("set.dies.text", "Device is not connected.");
    ASSERT_TRUE(open());
    ASSERT_TRUE(deviceReady());
    tapMap(at(52.3740, 4.8900));
    QTest::mouseClick(card().holdButton(), Qt::LeftButton);
    // The holding face has to be seen first, otherwise the wait for its end could succeed before
    // the hold had begun.
    ASSERT_TRUE(waitUntil([&] { return card().face() == PlaceCard::Face::holding; }));
    ASSERT_NE(map().joystick(), nullptr);

    ASSERT_TRUE(waitUntil([&] { return card().face() != PlaceCard::Face::holding; }));
    // Read directly after the wait, since the figure printed at the end is the difference between
    // this and the time of death.
    const qint64 seenAt = QDateTime::currentMSecsSinceEpoch();
    // Empty if the process did not die by itself, in which case the checks below would be about
    // some other ending.
    const auto died = h->tools().setDiedAt(kUdid);
    ASSERT_TRUE(died);
    EXPECT_EQ(card().face(), PlaceCard::Face::selected);
    EXPECT_EQ(map().joystick(), nullptr);
    EXPECT_TRUE(page().devicePicker()->comboBox()->isEnabled());
    EXPECT_EQ(snack(), "The phone stopped holding the place: Device is not connected.");
    EXPECT_EQ(iphoneClears(), 0) << "the phone has its real position already";
    // Printed for information only; no limit is set on the delay.
    std::printf("[ figures  ] the card left holding %lld ms after the set wrote its error\n",
                static_cast<long long>(seenAt - *died));
}

// Runs the Android way in three stages: a refusal, a slow acceptance, and joystick moves, each
// read from the requests that reached the fake companion app.
TEST_F(PlacesPageTest, AnAndroidPhoneGetsThePlaceAndItsMovesOrTheRefusalIsShown) {
    make();
    withIphone();
    withAndroid();
    ASSERT_TRUE(open());
    ASSERT_TRUE(deviceReady());
    // The ready phone may be the iPhone alone, so the second entry is waited for separately.
    ASSERT_TRUE(waitUntil([&] { return page().devicePicker()->items().size() == 2; }));
    // The iPhone comes first by itself; the picker chooses the Android phone.
    EXPECT_EQ(page().devicePicker()->comboBox()->currentText(), "Ana's iPhone · USB");
    QComboBox* combo = page().devicePicker()->comboBox();
    const int android = combo->findText("Galaxy A52 · adb");
    // findText() gives -1 when the entry is missing, and selecting that would clear the box.
    ASSERT_GE(android, 0);
    combo->setCurrentIndex(android);
    // Setting the index from code does not send activated(), which Qt keeps for a choice by the
    // user, so it is sent by hand.
    emit combo->activated(android);
    EXPECT_EQ(h->container().read(selectedDeviceProvider).state(), std::optional<QString>(kSerial));
    // Asked again, because the active device is now another one with its own state.
    ASSERT_TRUE(deviceReady());
    EXPECT_EQ(combo->currentText(), "Galaxy A52 · adb");

    // The app refuses: the translated message, and the card keeps the selection.
    companion.answer("/place", 400, R"({"error":"not_mock_app"})");
    const GeoPoint pin = tapped(at(52.3700, 4.8950));
    QTest::mouseClick(card().holdButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(),
              "Vepra is not the mock location app on the phone. On the phone: Developer Options › Select mock "
              "location app › Vepra.");
    EXPECT_EQ(card().face(), PlaceCard::Face::selected);
    // The message can appear before the attempt has fully ended, so the button is judged only
    // after the card is idle.
    ASSERT_TRUE(waitUntil([&] { return !card().busy(); }));
    EXPECT_TRUE(card().holdButton()->isEnabled());
    EXPECT_EQ(map().joystick(), nullptr);

    // While the phone is slow to take the place, the button waits with it.
    companion.answer("/place", 200, R"({"ok":true})");
    companion.hold("/place");
    // The refused attempt has already been counted, so the next request is recognised by one more
    // than this.
    const int refused = companion.count("/place");
    QTest::mouseClick(card().holdButton(), Qt::LeftButton);
    // The request has arrived but has no answer yet, which is the moment in which the card must be
    // busy without showing a hold.
    ASSERT_TRUE(waitUntil([&] { return companion.count("/place") == refused + 1; }));
    EXPECT_TRUE(card().busy());
    EXPECT_FALSE(card().holdButton()->isEnabled());
    EXPECT_EQ(card().face(), PlaceCard::Face::selected);
    // The holding back is lifted as well as the waiting request let go, since the joystick moves
    // below need answers without further help.
    companion.unhold("/place");
    companion.release("/place");
    ASSERT_TRUE(waitUntil([&] { return card().face() == PlaceCard::Face::holding; }));
    EXPECT_FALSE(card().busy());
    const auto first = companion.requestsTo("/place").back().json;
    EXPECT_NEAR(first["lat"].get<double>(), pin.lat, 1e-9);
    EXPECT_NEAR(first["lng"].get<double>(), pin.lng, 1e-9);
    // A dropped pin has no name of its own, so it is sent under its coordinates.
    EXPECT_EQ(first["name"], ui::Fmt::latLng(pin.lat, pin.lng).toStdString());

    const int before = companion.count("/place");
    ui::Joystick* pad = map().joystick()->pad();
    QTest::mousePress(pad, Qt::LeftButton, {}, pad->centre().toPoint());
    // 22 px to the left is half of the 44 px that give full speed, heading west.
    QTest::mouseMove(pad, pad->centre().toPoint() + QPoint(-22, 0));
    // The first move goes out at once and the second with the tick, as on the iPhone.
    ASSERT_TRUE(waitUntil([&] { return companion.count("/place") == before + 1; }));
    h->scheduler().advance(1s);
    ASSERT_TRUE(waitUntil([&] { return companion.count("/place") == before + 2; }));
    const auto moves = companion.requestsTo("/place");
    for (int i = before; i < before + 2; ++i) {
        SCOPED_TRACE(i);
        const auto& body = moves[i].json;
        EXPECT_NEAR(body["bearing"].get<double>(), 270, 0.5);
        // Half a deflection at 5 km/h.
        EXPECT_NEAR(body["speed"].get<double>(), 5 / 3.6 / 2, 1e-6);
        // Only the place itself carries a name; moves leave it out.
        EXPECT_FALSE(body.contains("name"));
        // For the first move the request before it is the held place itself, at index `before` -
        // 1, so the chain of distances starts from there.
        const GeoPoint from = at(moves[i - 1].json["lat"].get<double>(), moves[i - 1].json["lng"].get<double>());
        const GeoPoint to = at(body["lat"].get<double>(), body["lng"].get<double>());
        EXPECT_NEAR(route_core::distanceBetween(from, to), 5 / 3.6 / 2, 0.05);
    }
    QTest::mouseRelease(pad, Qt::LeftButton, {}, pad->centre().toPoint() + QPoint(-22, 0));

    QTest::mouseClick(card().stopButton(), Qt::LeftButton);
    // Android ends a hold with a request to the app, where the iPhone gets a clear command.
    ASSERT_TRUE(waitUntil([&] { return companion.count("/stop") == 1; }));
    EXPECT_EQ(card().face(), PlaceCard::Face::selected);
    EXPECT_EQ(h->errors(), QStringList{}) << "a refusal the phone states is no fault of the screen";
}

// Carries two places through holding, saving, starring, selecting by mouse and by keys, and
// deleting, checking the tiles and the stored list as it goes.
TEST_F(PlacesPageTest, FavouritesAndRecentPlaces) {
    make();
    withIphone();
    ASSERT_TRUE(open());
    ASSERT_TRUE(deviceReady());
    EXPECT_EQ(list().favoritesLabel()->label(), "Favorites");
    EXPECT_EQ(list().recentLabel()->label(), "Recent");
    EXPECT_TRUE(list().noFavorites()->isVisible());
    EXPECT_EQ(list().noFavorites()->text(), "None yet. Pick a place and Save.");
    EXPECT_TRUE(list().noRecent()->isVisible());
    EXPECT_EQ(list().noRecent()->text(), "Places you hold show up here.");

    // Holding a pin and stopping puts it in Recent.
    const GeoPoint pin = tapped(at(52.3700, 4.8950));
    QTest::mouseClick(card().holdButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card().face() == PlaceCard::Face::holding; }));
    testing_support::runTask(hold().stop());
    ASSERT_EQ(list().recentTiles().size(), 1);
    PlaceTile* recent = list().recentTiles()[0];
    // Title and subtitle are equal because a dropped pin has its coordinates as its name.
    EXPECT_EQ(recent->title()->text(), ui::Fmt::latLng(pin.lat, pin.lng));
    EXPECT_EQ(recent->subtitle()->text(), ui::Fmt::latLng(pin.lat, pin.lng));
    EXPECT_EQ(recent->starButton()->toolTip(), "Save to favorites");
    EXPECT_EQ(recent->removeButton()->toolTip(), "Remove");

    // Save within 15 m of it under a searched name: the same place, now a favourite under that name.
    selection().select(route_core::destination(pin, 45, 10), true, QStringLiteral("Canal corner"));
    QTest::mouseClick(card().saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return list().favoriteTiles().size() == 1; }));
    EXPECT_EQ(snack(), "Saved Canal corner");
    EXPECT_TRUE(list().recentTiles().isEmpty());
    EXPECT_TRUE(list().noRecent()->isVisible());
    EXPECT_FALSE(list().noFavorites()->isVisible());
    // Still one entry: saving renamed the existing place and made it a favourite instead of adding
    // a second.
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(saved()[0].name, "Canal corner");
    EXPECT_TRUE(saved()[0].favorite);
    EXPECT_EQ(list().favoriteTiles()[0]->starButton()->toolTip(), "Remove from favorites");
    // The selection stays as it was.
    EXPECT_EQ(selection().state()->name, "Canal corner");

    // A second place far away, saved as a dropped pin, comes first among the favourites.
    tapMap(at(52.3680, 4.8990));
    const GeoPoint far = selection().state()->point;
    QTest::mouseClick(card().saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return list().favoriteTiles().size() == 2; }));
    EXPECT_EQ(snack(), "Saved " + ui::Fmt::latLng(far.lat, far.lng));
    EXPECT_EQ(list().favoriteTiles()[0]->place().name, ui::Fmt::latLng(far.lat, far.lng));

    // The star moves a place to the other group and back.
    QTest::mouseClick(list().favoriteTiles()[1]->starButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return list().recentTiles().size() == 1; }));
    EXPECT_EQ(list().recentTiles()[0]->place().name, "Canal corner");
    EXPECT_EQ(list().favoriteTiles().size(), 1);
    QTest::mouseClick(list().recentTiles()[0]->starButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return list().favoriteTiles().size() == 2; }));

    // A tap on a row selects the place and flies the map there.
    placeMap().view()->moveTo(at(40, 10), 12);
    // Found by name, so the test does not depend on where the star put it back.
    PlaceTile* corner = list().favoriteTiles()[0]->place().name == "Canal corner" ? list().favoriteTiles()[0]
                                                                                  : list().favoriteTiles()[1];
    // A copy, so the checks do not depend on the tile that it came from.
    const route_core::Place cornerPlace = corner->place();
    QTest::mouseClick(corner->row(), Qt::LeftButton, {},
                      QPoint(corner->row()->width() / 2, corner->row()->height() / 2));
    EXPECT_EQ(*selection().state(), (SelectedPlaceState{true, QStringLiteral("Canal corner"), cornerPlace.point()}));
    EXPECT_NEAR(placeMap().view()->center().lat, cornerPlace.lat, 1e-6);
    EXPECT_EQ(card().selectedName()->text(), "Canal corner");

    // Keys alone: Tab reaches a place's row, Return picks it, Tab goes on to its star and Space
    // moves it to Recent; the other place's tile stays the same widget.
    PlaceTile* other = list().favoriteTiles()[0] == corner ? list().favoriteTiles()[1] : list().favoriteTiles()[0];
    const route_core::Place otherPlace = other->place();
    // Becomes null if the tile is deleted, so the comparison further down fails cleanly and does
    // not match an old address.
    QPointer<PlaceTile> cornerTile(corner);
    other->row()->setFocus(Qt::TabFocusReason);
    // The key events below go to the widget with the focus, so it has to have arrived first.
    ASSERT_TRUE(waitUntil([&] { return other->row()->hasFocus(); }));
    QTest::keyClick(other->row(), Qt::Key_Return);
    EXPECT_EQ(selection().state()->point, otherPlace.point());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), other->starButton());
    QTest::keyClick(other->starButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return list().recentTiles().size() == 1; }));
    // Compared by id, the one thing that surely names the same place after the change.
    EXPECT_EQ(list().recentTiles()[0]->place().id, otherPlace.id);
    ASSERT_EQ(list().favoriteTiles().size(), 1);
    EXPECT_EQ(list().favoriteTiles()[0], cornerTile.data()) << "an unchanged place keeps its tile";
    EXPECT_EQ(list().recentTiles()[0]->row()->accessibleName(), ui::Fmt::name(otherPlace.name));

    // Delete asks nothing; the last favourite gone brings the hint back.
    while (!list().recentTiles().isEmpty()) {
        QTest::mouseClick(list().recentTiles()[0]->removeButton(), Qt::LeftButton);
        // One place is left in this group, so a single removal must empty it.
        ASSERT_TRUE(waitUntil([&] { return list().recentTiles().isEmpty(); }));
    }
    while (!list().favoriteTiles().isEmpty()) {
        // Read before the click, so the wait can tell exactly one removal from several.
        const int left = static_cast<int>(list().favoriteTiles().size());
        QTest::mouseClick(list().favoriteTiles()[0]->removeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return list().favoriteTiles().size() == left - 1; }));
    }
    EXPECT_TRUE(list().noFavorites()->isVisible());
    EXPECT_TRUE(saved().empty());
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

// Repeats the hold in a mirrored layout, selects another place in the middle of it, and finally
// switches the language with the same widgets on screen.
TEST_F(PlacesPageTest, InPersianTheJoystickKeepsLeftToRightAtTheEndEdgeAndAPickWaitsBehindTheHold) {
    make("fa");
    withIphone("17.4");
    ASSERT_TRUE(open());
    ASSERT_TRUE(deviceReady());
    // Stores the favourite directly: use() gives back the place that setFavorite() then marks. The
    // list has to pick up the change by itself.
    testing_support::runTask(places().setFavorite(
        testing_support::runTask(places().use(at(52.36, 4.88), QStringLiteral("Museumplein"))), true));
    ASSERT_TRUE(waitUntil([&] { return list().favoriteTiles().size() == 1; }));
    EXPECT_EQ(list().favoritesLabel()->label(), "علاقه‌مندی‌ها");
    EXPECT_EQ(list().noRecent()->text(),
              "مکان‌هایی که نگه می‌دارید اینجا می‌آیند.");
    // The isolate marks keep a Latin name in order within the Persian interface; after the switch
    // to English below they are gone.
    EXPECT_EQ(list().favoriteTiles()[0]->title()->text(), QStringLiteral("\u2068Museumplein\u2069"));
    EXPECT_EQ(list().favoriteTiles()[0]->starButton()->toolTip(), "حذف از علاقه‌مندی‌ها");
    // The column stands on the right, the map's buttons at its left edge.
    EXPECT_GT(page().column()->x(), map().x());
    EXPECT_LT(map().myLocationButton()->x(), 32);

    const GeoPoint pin = tapped(at(52.3700, 4.8950));
    EXPECT_EQ(card().selectedName()->text(), QStringLiteral("\u2068پین روی نقشه\u2069"));
    EXPECT_EQ(card().holdButton()->text(), "ماندن اینجا");
    QTest::mouseClick(card().holdButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card().face() == PlaceCard::Face::holding; }));
    QStringList set;
    // The card may show the hold before the tool process has recorded its call, so the arguments
    // are waited for.
    ASSERT_TRUE(waitUntil([&] {
        for (const QStringList& call : h->tools().calls("pymobiledevice3")) {
            if (call.contains("set")) set = call;
        }
        return !set.isEmpty();
    }));
    // The first seven arguments only: the command, the userspace option and the phone's id. The
    // coordinates come after these.
    EXPECT_EQ(set.mid(0, 7),
              (QStringList{"developer", "dvt", "simulate-location", "set", "--userspace", "--udid", kUdid}));
    EXPECT_EQ(card().holdingPill()->text(), "ماندن در مکان");
    EXPECT_EQ(card().dragHint()->text(), "برای حرکت، جوی‌استیک روی نقشه را بکشید.");
    const auto& chips = card().speedChips()->chips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[1]->label(), "دوچرخه");
    EXPECT_EQ(chips[1]->options().value, QStringLiteral("\u206615 km/h\u2069"));
    ASSERT_NE(map().joystick(), nullptr);
    // The pad is kept out of the mirroring, since its left and right stand for west and east.
    EXPECT_EQ(map().joystick()->layoutDirection(), Qt::LeftToRight);
    // In Persian the end edge is the left one, so the small x and the bottom below place the
    // joystick in the lower left corner.
    EXPECT_LT(map().joystick()->x(), 32);
    EXPECT_GT(map().joystick()->geometry().bottom(), map().height() - 32);

    // A saved place tapped while holding moves the map only; the card keeps the hold.
    PlaceTile* museum = list().favoriteTiles()[0];
    QTest::mouseClick(museum->row(), Qt::LeftButton, {},
                      QPoint(museum->row()->width() / 2, museum->row()->height() / 2));
    EXPECT_EQ(selection().state()->name, "Museumplein");
    EXPECT_NEAR(placeMap().view()->center().lat, 52.36, 1e-6);
    EXPECT_EQ(card().face(), PlaceCard::Face::holding);
    // The selection has changed but is not drawn, because the held position still has the map to
    // itself.
    EXPECT_FALSE(placeMap().inputs().selected.has_value());
    EXPECT_FALSE(page().devicePicker()->comboBox()->isEnabled());

    QTest::mouseClick(card().stopButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return iphoneClears() == 1; }));
    EXPECT_EQ(card().face(), PlaceCard::Face::selected);
    EXPECT_EQ(card().selectedName()->text(), QStringLiteral("\u2068Museumplein\u2069"));
    // The place chosen during the hold comes back, not the pin from which the hold began.
    EXPECT_EQ(placeMap().inputs().selected, at(52.36, 4.88));
    EXPECT_NE(placeMap().inputs().selected, pin);

    // Every text follows a change of language on the spot.
    h->choose(ui::AppLanguage::en);
    EXPECT_EQ(page().title(), "Places");
    EXPECT_EQ(card().selectedName()->text(), "Museumplein");
    EXPECT_EQ(card().holdButton()->text(), "Hold here");
    // The chips and the pill belong to the holding face, which is not showing now, yet they must
    // follow the language as well.
    EXPECT_EQ(card().speedChips()->chips()[1]->label(), "Bike");
    EXPECT_EQ(card().holdingPill()->text(), "Holding");
    EXPECT_EQ(list().favoritesLabel()->label(), "Favorites");
    EXPECT_EQ(list().favoriteTiles()[0]->starButton()->toolTip(), "Remove from favorites");
    EXPECT_EQ(bar().field()->placeholderText(), "Search an address, city or place");
    EXPECT_EQ(map().myLocationButton()->toolTip(), "Show my location");
    EXPECT_TRUE(h->errors().isEmpty()) << h->errors().join('\n').toStdString();
}

}  // namespace
}  // namespace vepra
