/*
 * Shows the directions state as one of two map widgets: a draw map of the stops while there is no
 * route, and a route map once there is one. refresh() reads the controller's state and the
 * computer's location, then either hands new inputs to the map at hand or puts a new one in its
 * place. A change of state, location or language leads to it, and so does the first usable size.
 * Clicks travel the other way, from the map's tapped signal to pickOnMap() on the controller. No
 * layout is involved, so place() sets the geometry of the map and its caption.
 */
#include "features/directions/presentation/directions_map.h"

#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/directions_texts.h"
#include "features/places/application/real_location.h"
#include "features/routes/application/active_saved_route.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/map/draw_map.h"
#include "ui/map/route_map.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyle>

namespace vepra {
namespace {

constexpr int kCaptionInset = 12;

}  // namespace

DirectionsMap::DirectionsMap(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent)
    : QWidget(parent), uses_(uses), controller_(controller) {
    setObjectName(QStringLiteral("directionsMap"));
    // Child widgets inherit this direction, which is why place() asks the application, not this
    // widget, which side the interface starts on.
    setLayoutDirection(Qt::LeftToRight);
    RealLocation& location = uses.realLocation();
    connect(&controller, &Notifier::changed, this, &DirectionsMap::refresh);
    connect(&location, &Notifier::changed, this, &DirectionsMap::refresh);
    // The saved route only helps to frame a draw map without stops, so its changes don't matter
    // while a route is shown.
    connect(&uses.activeSavedRoute(), &Notifier::changed, this, [this] {
        if (!controller_.state().route) refresh();
    });
    refresh();
}

// Both casts give null when the other kind of map, or none, is shown; refresh() relies on that to
// decide whether the map can be reused.
ui::DrawMap* DirectionsMap::drawMap() const { return qobject_cast<ui::DrawMap*>(map_); }
ui::RouteMap* DirectionsMap::routeMap() const { return qobject_cast<ui::RouteMap*>(map_); }

void DirectionsMap::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Makes up for a refresh that came while the widget was hidden or too small. Otherwise a
    // resize only needs place().
    if (pending_ && sized()) refresh();
    place();
}

void DirectionsMap::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (pending_ && sized()) refresh();
}

// Both sides must exceed 48: 48 by 300 is refused, 49 by 49 is enough. A widget not yet shown
// fails too, so a refresh then only sets pending_.
bool DirectionsMap::sized() const { return isVisible() && width() > 48 && height() > 48; }

void DirectionsMap::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

void DirectionsMap::place() {
    if (map_) map_->setGeometry(rect());
    if (!caption_) return;
    const QSize hint = caption_->sizeHint();
    // Mirrored for a right-to-left interface: in a widget 400 wide, a caption 100 wide goes from x
    // = 12 to x = 288.
    const QRect at(kCaptionInset, kCaptionInset, hint.width(), hint.height());
    // The caption sits at the start side of the interface, though the map itself stays left to right.
    caption_->setGeometry(QStyle::visualRect(QGuiApplication::layoutDirection(), rect(), at));
    // A newly made map is stacked above its older siblings and would cover the caption.
    caption_->raise();
}

void DirectionsMap::refresh() {
    // A map frames its points on its first size, so it is made only once this one has its own.
    pending_ = !sized();
    if (pending_) return;
    const DirectionsState& s = controller_.state();
    const bool tiles = uses_.showMapTiles();
    const std::optional<route_core::GeoPoint> here = uses_.realLocation().value();

    if (s.route) {
        if (caption_) {
            // Hidden at once because deleteLater() waits for the event loop. The null pointer
            // keeps place() off it and lets a later draw map get a new caption.
            caption_->hide();
            caption_->deleteLater();
            caption_ = nullptr;
        }
        ui::RouteMap::Inputs inputs;
        inputs.route = std::make_shared<const route_core::GeoRoute>(*s.route);
        inputs.showTiles = tiles;
        inputs.padding = QMarginsF(36, 36, 36, 36);
        inputs.realLocation = here;
        // The same route is already drawn, so the map keeps its shared route object and only
        // tiles, padding and location are passed anew. The map widget, and with it the view,
        // stays.
        if (auto* shown = routeMap(); shown && mapRoute_ == s.route) {
            inputs.route = shown->inputs().route;
            shown->setInputs(std::move(inputs));
            return;
        }
        mapRoute_ = s.route;
        if (map_) {
            map_->hide();
            map_->deleteLater();
        }
        auto* map = new ui::RouteMap(std::move(inputs), this);
        connect(map, &ui::RouteMap::tapped, this, [this](route_core::GeoPoint p) {
            guarded(QStringLiteral("directions"), this, [&] { controller_.pickOnMap(p); });
        });
        map_ = map;
        ++builds_;
        builtCamera_ = -1;
        place();
        map_->show();
        return;
    }

    const std::vector<route_core::GeoPoint> points = s.points();
    ui::DrawMap::Inputs inputs;
    inputs.points = points;
    // Two or more stops are framed together. A single stop is centred at zoom 14, as is the
    // location when there are no stops. With neither, the active saved route's preview is framed
    // if there is one, and the fixed centre at zoom 2 is the fallback.
    if (points.size() >= 2) {
        inputs.fitPoints = points;
    } else if (points.empty() && !here) {
        const auto& active = uses_.activeSavedRoute().value();
        if (active) inputs.fitPoints = active->preview;
    }
    if (!points.empty()) inputs.center = points.back();
    else if (here) inputs.center = *here;
    else inputs.center = route_core::GeoPoint{30, 0, std::nullopt, std::nullopt};
    inputs.zoom = points.empty() && !here ? 2 : 14;
    inputs.showTiles = tiles;
    inputs.realLocation = here;

    ui::DrawMap* draw = drawMap();
    // Reuse needs the same camera counter and the location still present or still absent. If
    // either differs, a new widget is made, because framing happens on a map's first size.
    if (draw && builtCamera_ == s.camera && builtWithLocation_ == here.has_value()) {
        draw->setInputs(std::move(inputs));
    } else {
        if (map_) {
            map_->hide();
            map_->deleteLater();
        }
        draw = new ui::DrawMap(std::move(inputs), this);
        connect(draw, &ui::DrawMap::tapped, this, [this](route_core::GeoPoint p) {
            guarded(QStringLiteral("directions"), this, [&] { controller_.pickOnMap(p); });
        });
        map_ = draw;
        mapRoute_.reset();
        builtCamera_ = s.camera;
        builtWithLocation_ = here.has_value();
        ++builds_;
        place();
        map_->show();
    }
    const QString text =
        points.size() >= 2
            ? T(QStringLiteral("Straight line until you get the route"),
                QStringLiteral(
                    "تا مسیر را نگرفته‌اید، خط صاف نشان داده می‌شود"))
            : pickingCaption(s.picking);
    if (!caption_) {
        caption_ = new ui::MapCaption(text, this);
        caption_->setObjectName(QStringLiteral("directionsCaption"));
        // The caption lies over the map, so clicks on it must pass through to set a stop there
        // too.
        caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until it is shown.
        caption_->show();
    } else {
        caption_->setText(text);
    }
    place();
}

}  // namespace vepra
