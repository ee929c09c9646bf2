// The places list, the picked point, camera moves and where the places map opens.
#include "place_hold_fixture.h"

#include "features/routes/application/routes_providers.h"

#include <QGeoPositionInfoSource>

namespace vepra {
namespace {

// A position source that answers one request as told.
class FakeSource final : public QGeoPositionInfoSource {
public:
    FakeSource(std::optional<GeoPoint> answer, QObject* parent) : QGeoPositionInfoSource(parent), answer_(answer) {}
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    // The answer is queued, so it is emitted from the event loop after this call has returned, as
    // a real source would do. With the source as context object, Qt drops the pending answer if
    // the source is destroyed first.
    void requestUpdate(int) override {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!answer_) {
                    emit errorOccurred(AccessError);
                    return;
                }
                // The current time is needed: QGeoPositionInfo counts as valid only when both its
                // coordinate and its timestamp are valid.
                emit positionUpdated(
                    QGeoPositionInfo(QGeoCoordinate(answer_->lat, answer_->lng), QDateTime::currentDateTimeUtc()));
            },
            Qt::QueuedConnection);
    }

private:
    // Empty makes each request end in AccessError instead of a position.
    std::optional<GeoPoint> answer_;
};

TEST_F(PlaceHoldTest, PlacesChangeTheFileAndReadTheListAgain) {
    EXPECT_TRUE(runTask(places().future()).empty());
    const route_core::Place a = runTask(places().use(at(52.0, 4.0), QStringLiteral("A")));
    ASSERT_EQ(runTask(places().future()).size(), 1u);
    const route_core::Place fav = runTask(places().setFavorite(a, true));
    EXPECT_TRUE(fav.favorite);
    // The state is read without waiting for the future again: once the task of a change is over,
    // the list in memory already shows it.
    EXPECT_TRUE(places().state().valueOrNull()->front().favorite);
    runTask(places().remove(a.id));
    EXPECT_TRUE(places().state().valueOrNull()->empty());
}

TEST_F(PlaceHoldTest, EveryFlyIsANewFocusAndASelectionMayFly) {
    auto& focus = container_.read(mapFocusProvider);
    focus.fly(at(1, 2));
    focus.fly(at(1, 2));
    // The count is part of the state, so two flies to the same point still differ: the first
    // leaves n at 1, the second at 2.
    EXPECT_EQ(focus.state(), (MapFocusState{2, at(1, 2)}));

    auto& selected = container_.read(selectedPlaceProvider);
    selected.select(at(3, 4));
    EXPECT_EQ(selected.state(), (SelectedPlaceState{false, std::nullopt, at(3, 4)}));
    // A plain select moves the selection only, so n is still 2; the select below passes true and
    // takes it to 3.
    EXPECT_EQ(focus.state()->n, 2);
    selected.select(at(5, 6), true, QStringLiteral("Dam"));
    EXPECT_EQ(selected.state(), (SelectedPlaceState{true, QStringLiteral("Dam"), at(5, 6)}));
    EXPECT_EQ(focus.state(), (MapFocusState{3, at(5, 6)}));
}

// Each case takes away the source that won the one before, while the lower ones stay, which proves
// the order and not just each source alone.
TEST_F(PlaceHoldTest, ThePlacesMapOpensAtTheFirstPointThatIsKnown) {
    struct Case {
        const char* what;
        std::optional<GeoPoint> own;
        bool place;
        bool route;
        GeoPoint expected;
    } cases[] = {
        {"own location", at(35.7, 51.4), true, true, at(35.7, 51.4)},
        {"saved place", std::nullopt, true, true, at(48.85, 2.35)},
        {"route preview", std::nullopt, false, true, at(52.37, 4.89)},
        {"fixed point", std::nullopt, false, false, at(52.3731, 4.8928)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder and container per case keep a saved place from leaking into the next one. The
        // folder is declared first so that it outlives the container that reads from it.
        QTemporaryDir support;
        ProviderContainer box;
        box.override(supportFolderProvider, [&](ProviderContainer&) {
            return std::make_unique<foundation::PathGetter>(foundation::fixedPath(support.path()));
        });
        const auto own = c.own;
        box.override(systemLocationProvider, [own](ProviderContainer&) {
            return std::make_unique<SystemLocation>(std::chrono::seconds(15),
                                                    [own](QObject* parent) { return new FakeSource(own, parent); });
        });
        if (c.place) runTask(box.read(placesProvider).use(at(48.85, 2.35)));
        if (c.route) {
            route_core::GeoRoute route;
            route.name = QStringLiteral("Canal");
            // The first point is the one expected as the start, so the second differs from it.
            route.points = {at(52.37, 4.89), at(52.38, 4.90)};
            runTask(box.read(routesProvider).addRouted(route));
        }
        const GeoPoint start = runTask(readPlacesStartPoint(box));
        // A billionth of a degree of latitude is about 0.1 mm, enough to absorb rounding but not a
        // wrong source.
        EXPECT_NEAR(start.lat, c.expected.lat, 1e-9);
        EXPECT_NEAR(start.lng, c.expected.lng, 1e-9);
    }
}

}  // namespace
}  // namespace vepra
