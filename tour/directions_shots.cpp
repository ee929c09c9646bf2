/*
 * Lists the tour's pictures of the directions dialog and drives the app into the state each one
 * shows. One shared DirectionsServices holds two local servers that answer for routing and for
 * places. useServices points the place providers at the second, and openDirections saves the
 * address of the first as the OSRM key before it opens the dialog. A shot first brings the dialog
 * to its state, waiting on conditions as it goes, then finds the dialog again and tells whether
 * that state shows. The servers' switches carry over from shot to shot, so the shots count on
 * their listed order.
 */
#include "tour/directions_shots.h"
#include "tour/tour_checks.h"

#include "features/common/application/common_providers.h"
#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/directions_dialog.h"
#include "features/directions/presentation/directions_form.h"
#include "features/directions/presentation/directions_map.h"
#include "features/directions/presentation/directions_result.h"
#include "features/directions/presentation/stop_field.h"
#include "features/places/application/places_providers.h"
#include "features/routes/presentation/routes_page.h"
#include "features/routing/application/routing_providers.h"
#include "testing/fake_http_server.h"
#include "testing/fake_services.h"
#include "testing/gate.h"
#include "testing/geo_points.h"
#include "testing/run_task.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace vepra::tour {
namespace {

using testing_support::AppHarness;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::RecordedRequest;

// A local OSRM server and place services for the dialog's pictures.
struct DirectionsServices {
    FakeHttpServer routing;
    FakeHttpServer places;
    bool noRoad = false;
    // Every route request waits on it for good: the dialog stays busy.
    std::shared_ptr<testing_support::Gate> hold;

    DirectionsServices() {
        // Captures `this`, so the object must stay where it was made; it is held through a
        // shared_ptr and not copied. The switches are read at each request, which lets a shot
        // change the answer after the server has started. noRoad is tested first and wins over
        // hold.
        routing.setHandler([this](const RecordedRequest& r) {
            if (noRoad) return FakeReply::json(400, testing_support::osrmError("NoRoute", "Impossible route"));
            if (hold) {
                FakeReply held = FakeReply::json(200, "{}");
                held.heldBy = hold;
                return held;
            }
            std::vector<testing_support::LatLng> line;
            // The stops are the last part of the path, as "lng,lat;lng,lat": OSRM puts longitude
            // first, so section 1 is the latitude and section 0 the longitude.
            for (const QString& pair : r.path.section(QLatin1Char('/'), -1).split(QLatin1Char(';'))) {
                const double lat = pair.section(QLatin1Char(','), 1, 1).toDouble();
                const double lng = pair.section(QLatin1Char(','), 0, 0).toDouble();
                if (!line.empty()) {
                    // Joins two stops by a step instead of a straight line: along the first
                    // latitude to the middle longitude, across, then on to the stop. From 35.6997,
                    // 51.3380 to 35.7448, 51.3753 the bend is at longitude 51.35665, and two stops
                    // give four points, three stops seven. The binding is a copy because
                    // emplace_back may move the vector's storage, which would leave a reference to
                    // back() dangling.
                    const auto [plat, plng] = line.back();
                    line.emplace_back(plat, (plng + lng) / 2);
                    line.emplace_back(lat, (plng + lng) / 2);
                }
                line.emplace_back(lat, lng);
            }
            return FakeReply::json(200, testing_support::osrmRoute(line, 12300, 1080));
        });
        places.setHandler([](const RecordedRequest& r) {
            // A name no service knows.
            if (r.queryValue(QStringLiteral("q")).value_or(QString()).contains(QStringLiteral("Qwzx"))) {
                return FakeReply::json(200, r.path.startsWith(QStringLiteral("/api"))
                                                ? testing_support::photonFeatures({})
                                                : testing_support::nominatimResults({}));
            }
            if (r.path.startsWith(QStringLiteral("/api"))) {
                // Three features whatever was typed, and the suggestions shot waits for exactly
                // three rows: a change in their number must be made there too. The third has no
                // name, just a street and a house number, so the list also shows a row of that
                // kind.
                return FakeReply::json(200, testing_support::photonFeatures({{QStringLiteral("Azadi Tower"),
                                                                              QStringLiteral("Azadi Square"),
                                                                              {},
                                                                              QStringLiteral("Tehran"),
                                                                              {},
                                                                              QStringLiteral("Iran"),
                                                                              35.6997,
                                                                              51.3380},
                                                                             {QStringLiteral("Azadi Stadium"),
                                                                              {},
                                                                              {},
                                                                              QStringLiteral("Tehran"),
                                                                              {},
                                                                              QStringLiteral("Iran"),
                                                                              35.7245,
                                                                              51.2757},
                                                                             {QString(),
                                                                              QStringLiteral("Azadi Street"),
                                                                              QStringLiteral("12"),
                                                                              QStringLiteral("Tehran"),
                                                                              {},
                                                                              QStringLiteral("Iran"),
                                                                              35.7000,
                                                                              51.3600}}));
            }
            return FakeReply::json(200, testing_support::nominatimResults({}));
        });
    }
};

// The closure holds `s`, which keeps both servers alive as long as the options are. The addresses
// are taken when the container is configured and copied into the factories, so these don't need
// the servers object themselves.
void useServices(AppHarness::Options& o, const std::shared_ptr<DirectionsServices>& s) {
    o.configure = [s](ProviderContainer& c) {
        const QUrl search = s->places.url(QStringLiteral("/search"));
        const QUrl suggest = s->places.url(QStringLiteral("/api/"));
        c.override(placeSearchProvider, [search](ProviderContainer& made) {
            return std::make_unique<route_core::PlaceSearch>(made.read(httpGetProvider), search,
                                                             std::chrono::seconds(8), std::chrono::milliseconds(0));
        });
        // The return type is written out because the lambda makes a PlaceSuggest while the
        // provider deals in PlaceSuggester pointers.
        c.override(placeSuggestProvider,
                   [suggest](ProviderContainer& made) -> std::unique_ptr<route_core::PlaceSuggester> {
                       return std::make_unique<route_core::PlaceSuggest>(made.read(httpGetProvider), suggest);
                   });
    };
}

// Opens the dialog by its button on the routes page. Returns null when there is no routes page or
// when the last look found no directions dialog, so callers test the result before using it.
DirectionsDialog* openDirections(AppHarness& h, const std::shared_ptr<DirectionsServices>& s, bool withKey = true) {
    if (withKey) {
        // Saved and finished before the click, so the dialog already finds a routing service when
        // it opens. With `withKey` false nothing is saved, which is what the no-key shot shows.
        testing_support::runTask(h.container()
                                     .read(routingKeyProvider)
                                     .save(route_core::RoutingService::osrm, s->routing.url(QString()).toString()));
    }
    auto* page = h.window().findChild<RoutesPage*>();
    if (!page) return nullptr;
    page->directionsButton()->click();
    DirectionsDialog* dialog = nullptr;
    // `dialog` is set again at each poll, so after the wait it holds what the last poll saw.
    // Visible is not enough: the spinner has to be gone as well, or the form may not be ready for
    // the steps that follow.
    testing_support::waitUntil([&] {
        dialog = qobject_cast<DirectionsDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible() && !dialog->showsSpinner();
    });
    h.settle();
    return dialog;
}

DirectionsDialog* shownDirections() { return qobject_cast<DirectionsDialog*>(QApplication::activeModalWidget()); }

// Answers false when no directions dialog is up, so `what` gets a live dialog and needs no null
// test. The shots' checks go through here because they are handed the harness and not the dialog.
bool directionsShow(const std::function<bool(DirectionsDialog&)>& what) {
    DirectionsDialog* d = shownDirections();
    return d && d->isVisible() && what(*d);
}

// Sets the stops on the controller, past the text fields and their searches, then asks for the
// route with the real button. `pickup` adds a third stop. `waitForAnswer` must be false while the
// server holds its replies, since no answer would come.
void routeAcross(AppHarness& h, DirectionsDialog* d, bool pickup, bool waitForAnswer = true) {
    DirectionsController& c = d->controller();
    c.setStop(DirectionsEnd::start, NamedPoint{QStringLiteral("Azadi Tower"), testing_support::at(35.6997, 51.3380)},
              true);
    c.setStop(DirectionsEnd::destination,
              NamedPoint{QStringLiteral("Milad Tower"), testing_support::at(35.7448, 51.3753)}, true);
    if (pickup) {
        c.setStop(DirectionsEnd::pickup,
                  NamedPoint{QStringLiteral("Enghelab Square"), testing_support::at(35.7009, 51.3912)}, true);
    }
    h.settle();
    d->form()->getRouteButton()->click();
    if (!waitForAnswer) {
        testing_support::waitUntil([&] { return c.state().busy; });
        return;
    }
    // Not busy is also true before a request has begun, so the wait asks for a route or an error
    // too.
    testing_support::waitUntil([&] {
        const DirectionsState& s = c.state();
        return !s.busy && (s.route || s.error);
    });
    // Lets the result be laid out first: the scroll bar's maximum is read next, and read too early
    // it would still be that of the shorter form.
    h.settle();
    // The result is the point of this picture.
    d->form()->verticalScrollBar()->setValue(d->form()->verticalScrollBar()->maximum());
}

}  // namespace

void addDirectionsShots(std::vector<Shot>& shots, const std::function<QString()>& number) {
    // One object for the whole list: what a shot leaves in `noRoad` or `hold` is still there for
    // the next. number() is called as the shots are listed, so the names follow this order.
    auto services = std::make_shared<DirectionsServices>();
    const auto options = [services](AppHarness::Options& o) { useServices(o, services); };
    shots.push_back({number() + QStringLiteral("-directions-empty"), options,
                     [services](AppHarness& h) { openDirections(h, services); },
                     [](AppHarness&) {
                         return directionsShow([](DirectionsDialog& d) {
                             return !d.controller().state().route && d.form()->startField()->edit()->text().isEmpty();
                         });
                     }});
    shots.push_back({number() + QStringLiteral("-directions-suggestions"), options,
                     [services](AppHarness& h) {
                         DirectionsDialog* d = openDirections(h, services);
                         if (!d) return;
                         StopField* field = d->form()->startField();
                         // Sent as key presses, so the field sees typing; text put in with setText
                         // would not emit QLineEdit's textEdited.
                         QTest::keyClicks(field->edit(), QStringLiteral("Azadi"));
                         testing_support::waitUntil([&] { return field->hitRows().size() == 3; });
                     },
                     [](AppHarness&) {
                         return directionsShow(
                             [](DirectionsDialog& d) { return d.form()->startField()->hitRows().size() == 3; });
                     }});
    shots.push_back({number() + QStringLiteral("-directions-nothing-found"), options,
                     [services](AppHarness& h) {
                         DirectionsDialog* d = openDirections(h, services);
                         if (!d) return;
                         StopField* field = d->form()->startField();
                         QTest::keyClicks(field->edit(), QStringLiteral("Qwzx"));
                         QTest::keyClick(field->edit(), Qt::Key_Return);
                         // Both conditions are needed: the search has ended and its message is up.
                         // The check then looks for the typed text in that message, so another
                         // message would not pass.
                         testing_support::waitUntil(
                             [&] { return !field->searching() && field->messageLabel()->isVisible(); });
                     },
                     [](AppHarness&) {
                         return directionsShow([](DirectionsDialog& d) {
                             QLabel* message = d.form()->startField()->messageLabel();
                             return message->isVisible() && message->text().contains(QStringLiteral("Qwzx"));
                         });
                     }});
    shots.push_back({number() + QStringLiteral("-directions-result"), options,
                     [services](AppHarness& h) {
                         services->noRoad = false;
                         if (DirectionsDialog* d = openDirections(h, services)) routeAcross(h, d, true);
                     },
                     [](AppHarness&) {
                         return directionsShow(
                             [](DirectionsDialog& d) { return d.controller().state().route.has_value(); });
                     }});
    shots.push_back({number() + QStringLiteral("-directions-busy"), options,
                     [services](AppHarness& h) {
                         // The gate is set before the dialog opens and nothing here opens it, so
                         // the route request stays unanswered and the dialog stays busy for the
                         // picture.
                         services->hold = std::make_shared<testing_support::Gate>();
                         if (DirectionsDialog* d = openDirections(h, services)) routeAcross(h, d, false, false);
                     },
                     [services](AppHarness&) {
                         const bool busy =
                             directionsShow([](DirectionsDialog& d) { return d.controller().state().busy; });
                         return busy;
                     }});
    shots.push_back({number() + QStringLiteral("-directions-error"), options,
                     [services](AppHarness& h) {
                         // Drops the busy shot's gate, so later route requests are answered again.
                         // noRoad can go back to false at the end because routeAcross has waited
                         // for the answer by then, and the error stays in the dialog's state for
                         // the check.
                         services->hold.reset();
                         services->noRoad = true;
                         if (DirectionsDialog* d = openDirections(h, services)) routeAcross(h, d, false);
                         services->noRoad = false;
                     },
                     [](AppHarness& h) {
                         return directionsShow(
                                    [](DirectionsDialog& d) { return d.controller().state().error.has_value(); }) &&
                                showsNamed(h, QStringLiteral("directionsError"));
                     }});
    shots.push_back({number() + QStringLiteral("-directions-no-key"), options,
                     [services](AppHarness& h) { openDirections(h, services, false); },
                     [](AppHarness& h) { return showsNamed(h, QStringLiteral("directionsNoKey")); }});
}

}  // namespace vepra::tour
