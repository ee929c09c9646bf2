/*
 * Decides what fills the map's place on the card (edit view, spinner or map) and which overlay
 * lies on top. Every change of the run, the active route, the detours, the reroute or the editor
 * leads to one refresh, which gathers the situation, asks modeFor for a face and then builds,
 * updates or removes the child widgets to match. Progress ticks take a shorter path that touches
 * only the marker. A map is made only once the card is visible and has a real size; until then
 * `pending_` makes the show and resize events try again.
 */
#include "features/routes/presentation/route_map_card.h"

#include "features/detour/application/detour_drawing.h"
#include "features/detour/presentation/draw_bar.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/route_edit_view.h"
#include "features/playback/application/desktop_playback.h"
#include "features/reroute/application/live_reroute.h"
#include "features/reroute/presentation/reroute_from_map.h"
#include "features/reroute/presentation/reroute_progress.h"
#include "features/routes/application/active_route.h"
#include "features/routes/application/desktop_player_settings.h"
#include "l10n/app_localizations.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/guarded.h"
#include "ui/map/route_map.h"

#include <QEvent>
#include <QStyle>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("reroute");
constexpr int kCaptionInset = 12;

// A finished run still counts, so its route and marker stay on the map. Rerouting asks isRunning
// alone and so ends with the run.
bool hasRun(DesktopPlaybackStatus status) {
    return isRunning(status) || status == DesktopPlaybackStatus::finished;
}

}  // namespace

RouteMapCard::RouteMapCard(const Uses& uses, QWidget* parent)
    : ui::CardFrame(parent), uses_(uses), editor_(uses.routeEditor()) {
    setObjectName(QStringLiteral("routeMapCard"));
    spinner_ = new BusySpinner(32, this);
    // Before the refresh hears of it: the map takes the line once per load, not per refresh.
    connect(&uses.activeRoute(), &Notifier::changed, this, [this] { activeShared_.reset(); });
    std::vector<Notifier*> sources{&uses.activeRoute(), &uses.desktopPlayback(),
                                   &uses.detourDrawing(), &uses.desktopPlannedDetour(),
                                   &uses.liveReroute(), &editor_};
    for (Notifier* source : sources) connect(source, &Notifier::changed, this, &RouteMapCard::refresh);
    // A tick changes only where the run is: it moves the marker and leaves the face as it is.
    connect(&uses.desktopPlayback(), &DesktopPlayback::progressed, this, &RouteMapCard::moveMarker);
    // The card cannot be visible yet, so if there is a route to draw this only sets `pending_`,
    // and the map is made by a later show or resize.
    refresh();
}

// Asks for the spinner's own hidden flag rather than its visibility, so the answer also holds
// while the whole card is off screen.
bool RouteMapCard::showsSpinner() const { return !spinner_->isHidden(); }

bool RouteMapCard::showsEditView() const { return editView_ && !editView_->isHidden(); }

void RouteMapCard::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        // The caption's text and its side follow the language.
        if (overlayKind_ == OverlayKind::caption) {
            // Forgetting the kind makes setOverlay see a change and build the caption again with
            // the new text. `overlay_` is left set so that setOverlay can still remove the old
            // one.
            overlayKind_ = OverlayKind::none;
            refresh();
        }
        place();
    }
}

void RouteMapCard::resizeEvent(QResizeEvent* event) {
    ui::CardFrame::resizeEvent(event);
    // Only a map that was put off is made here; a plain resize just places the children again.
    if (pending_ && sized()) refresh();
    place();
}

void RouteMapCard::showEvent(QShowEvent* event) {
    ui::CardFrame::showEvent(event);
    if (pending_ && sized()) refresh();
}

// A hidden card may not have been laid out yet, so its size does not count, and neither does one
// of 48 px or less either way.
bool RouteMapCard::sized() const { return isVisible() && width() > 48 && height() > 48; }

void RouteMapCard::place() {
    // Inside the card's 1 px border, so the map's corners stay under it.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (editView_) editView_->setGeometry(inner);
    if (map_) map_->setGeometry(inner);
    spinner_->move(inner.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    if (!overlay_) return;
    switch (overlayKind_) {
        case OverlayKind::drawBar:
            overlay_->setGeometry(inner.left(), inner.top(), inner.width(), overlay_->sizeHint().height());
            break;
        case OverlayKind::reroute: {
            // Never larger than the card, and centred: a 200 px hint in a 600 px inner width
            // starts 200 px in.
            const QSize hint = overlay_->sizeHint().boundedTo(inner.size());
            overlay_->setGeometry(inner.left() + (inner.width() - hint.width()) / 2, inner.top() + kCaptionInset,
                                  hint.width(), hint.height());
            break;
        }
        case OverlayKind::caption: {
            const QSize hint = overlay_->sizeHint();
            const QRect at(inner.left() + kCaptionInset, inner.top() + kCaptionInset, hint.width(), hint.height());
            // Mirrors the left-to-right place within the inner rectangle. With 600 px inside and a
            // 200 px caption, it starts 12 px in, or 388 px in for a right-to-left layout, which
            // leaves the same 12 px at the right.
            overlay_->setGeometry(QStyle::visualRect(layoutDirection(), inner, at));
            break;
        }
        case OverlayKind::none: break;
    }
    // A new child widget lies above its older siblings. When the map is made again while the
    // overlay stays the same, the overlay would end up underneath without this.
    overlay_->raise();
}

// Turns the situation into a face and reads nothing else, so it can be called without a card.
// Order carries the meaning: an open edit wins even when there is no route, and a run being
// rerouted is usually reroutable too, yet shows the progress because that row comes before the
// caption's. The last row accepts everything, so a face is always found.
RouteMapCard::Face RouteMapCard::modeFor(const Situation& s) {
    // The first row that holds decides.
    struct Row {
        bool (*holds)(const Situation&);
        Face face;
    };
    static constexpr Row rows[] = {
        {[](const Situation& x) { return x.editing; }, {Mode::editView, OverlayKind::none}},
        {[](const Situation& x) { return !x.hasRoute; }, {Mode::spinner, OverlayKind::none}},
        {[](const Situation& x) { return x.drawing; }, {Mode::map, OverlayKind::drawBar}},
        {[](const Situation& x) { return x.rerouting; }, {Mode::map, OverlayKind::reroute}},
        // Said only where a right click does reroute.
        {[](const Situation& x) { return x.reroutable; }, {Mode::map, OverlayKind::caption}},
        {[](const Situation&) { return true; }, {Mode::map, OverlayKind::none}},
    };
    for (const Row& row : rows) {
        if (row.holds(s)) return row.face;
    }
    return {Mode::map, OverlayKind::none};
}

void RouteMapCard::moveMarker() {
    // During an edit the map is hidden but kept. Its marker may lag meanwhile; the refresh that
    // ends the edit sets the position again.
    if (!map_ || editView_) return;
    const DesktopPlaybackState& run = uses_.desktopPlayback().state();
    std::optional<ui::MapPosition> position;
    if (hasRun(run.status)) {
        if (const std::optional<route_core::TimelineSample> sample = run.sample()) {
            position = ui::MapPosition{sample->lat, sample->lng, sample->bearing};
        }
    }
    // A tick that leaves the position as it was stops here. Two empty positions are equal as well,
    // so without a run nothing is sent to the map.
    if (map_->inputs().position == position) return;
    // Starts from the map's present inputs, so the route, the detour and the drawing state stay as
    // the last refresh set them.
    ui::RouteMap::Inputs inputs = map_->inputs();
    inputs.position = position;
    map_->setInputs(std::move(inputs));
}

// Brings the whole card in line with the current state. The order matters: the edit view is
// settled first, then the route to show, then the face, then the map, and last the reroute
// connections and the overlay, which need the map to exist.
void RouteMapCard::refresh() {
    ++faceRefreshes_;
    Situation situation;
    situation.editing = editor_.editedId().has_value();
    if (situation.editing) {
        if (!editView_) {
            editView_ = new RouteEditView(uses_.editing, this);
            editView_->show();
        }
        spinner_->hide();
        // Hidden rather than deleted, and `identity_` is kept: closing the edit brings the same
        // map back with its camera, unless the route's name or the drawing state changed.
        if (map_) map_->hide();
        setOverlay(OverlayKind::none, std::nullopt);
        place();
        return;
    }
    if (editView_) {
        editView_->hide();
        editView_->deleteLater();
        // Cleared at once, since place and moveMarker go by this pointer while the deletion still
        // waits.
        editView_ = nullptr;
    }

    const DesktopPlaybackState& run = uses_.desktopPlayback().state();
    const DetourDrawingState& drawingState = uses_.detourDrawing().state();
    const route_core::DetouredRoutePtr& planned = uses_.desktopPlannedDetour().value();
    const auto* loaded = uses_.activeRoute().state().valueOrNull();
    // Either level can be empty: nothing is loaded yet, or what is loaded holds no route.
    const route_core::GeoRoute* active = loaded && *loaded ? &**loaded : nullptr;

    const bool withRun = hasRun(run.status);
    const std::optional<route_core::TimelineSample> sample = withRun ? run.sample() : std::nullopt;
    // While there is a run only its own detour counts, even if it has none; a planned one must not
    // be drawn over a run that does not follow it.
    const std::shared_ptr<const route_core::DetouredRoute> detoured = withRun ? run.detour : planned;
    std::shared_ptr<const route_core::GeoRoute> shown;
    if (withRun && run.route) {
        shown = run.route.pointer();
    } else if (!withRun && planned) {
        // Shares ownership of the whole planned detour while pointing at the route inside it.
        // Nothing is copied, and the detour lives as long as this line is in use.
        shown = std::shared_ptr<const route_core::GeoRoute>(planned, &planned->route);
    }
    if (!shown && active) {
        // Also reached when a run carries no route. The line the active route offers is preferred;
        // a copy is made only when it has none, and is then reused until the active route changes.
        if (!activeShared_) activeShared_ = uses_.activeRoute().line();
        if (!activeShared_) activeShared_ = std::make_shared<const route_core::GeoRoute>(*active);
        shown = activeShared_;
    }
    const std::optional<route_core::RerouteKind> reroute = uses_.liveReroute().state();
    situation.hasRoute = shown != nullptr;
    situation.drawing = drawingState.purpose != DrawPurpose::none;
    situation.rerouting = reroute.has_value();
    situation.reroutable = isRunning(run.status) && !situation.drawing;
    const Face face = modeFor(situation);
    const bool drawing = situation.drawing;

    if (face.mode == Mode::spinner) {
        spinner_->show();
        if (map_) {
            // Hidden at once: until it is deleted it would still show over the spinner.
            map_->hide();
            map_->deleteLater();
            map_ = nullptr;
            identity_.reset();
            // Clears the connected flag along with the map, so that the next map gets handlers of
            // its own.
            connectReroute(false);
        }
        setOverlay(OverlayKind::none, std::nullopt);
        place();
        return;
    }
    spinner_->hide();

    // The same route keeps its object, so the map does not measure its line again.
    if (!shown_ || (shown_ != shown && *shown_ != *shown)) shown_ = shown;
    ui::RouteMap::Inputs inputs;
    inputs.route = shown_;
    if (sample) inputs.position = ui::MapPosition{sample->lat, sample->lng, sample->bearing};
    // The points drawn so far take the place of any planned or driven detour, and no stretch is
    // shown as skipped until the drawing ends.
    if (drawing) {
        inputs.detourPoints = drawingState.points;
    } else if (detoured) {
        inputs.detourPoints = detoured->detourPoints();
        inputs.skippedPoints = detoured->skippedPoints();
    }
    inputs.drawing = drawing;
    inputs.showTiles = uses_.showMapTiles();
    inputs.padding = QMarginsF(36, 36, 36, 36);

    // Built from the active route's name, not from the line shown: a live reroute changes the line
    // but keeps the map, while starting or ending a drawing replaces it.
    const std::pair<QString, bool> identity{active ? active->name : QString(), drawing};
    if (!map_ || identity_ != identity) {
        if (map_) {
            map_->hide();
            map_->deleteLater();
        }
        map_ = nullptr;
        // Without this the flag would still say connected, and the connectReroute call at the end
        // would return early and leave the new map deaf to right clicks and long presses.
        connectReroute(false);
        // The camera fits the route to the map's first size: a map made before the card has
        // its own would open far zoomed out.
        if (!sized()) {
            // `identity_` may still describe the old map here; the null `map_` alone makes the
            // next refresh come back to this branch.
            pending_ = true;
            setOverlay(OverlayKind::none, std::nullopt);
            return;
        }
        pending_ = false;
        map_ = new ui::RouteMap(std::move(inputs), this);
        // Placed before it is shown, so the first size the map gets is the card's and not a
        // default one.
        map_->setGeometry(rect().adjusted(1, 1, -1, -1));
        map_->setObjectName(QStringLiteral("routeMap"));
        ++mapsMade_;
        identity_ = identity;
        connect(map_, &ui::RouteMap::tapped, this, [this](route_core::GeoPoint point) {
            guarded(QStringLiteral("routes"), this, [&] {
                DetourDrawing& detour = uses_.detourDrawing();
                // The handler stays connected for the map's whole life, so each tap asks the
                // current state; outside a drawing it adds nothing.
                if (detour.state().purpose != DrawPurpose::none) detour.add(point);
            });
        });
        map_->show();
    } else {
        // A road that changed under the playing route (a live reroute) is framed again.
        const bool newRoad = isRunning(run.status) && !drawing && map_->inputs().route != inputs.route;
        // The comparison above has to come before this call, which replaces the route it looks at.
        // Framing comes after it, so the camera fits the new road and not the old one.
        map_->setInputs(std::move(inputs));
        if (newRoad) map_->frameAll();
        map_->show();
    }
    connectReroute(situation.reroutable);
    // Only the reroute overlay carries a kind; the others pass none, so a change of the reroute
    // cannot rebuild them.
    setOverlay(face.overlay, face.overlay == OverlayKind::reroute ? reroute : std::nullopt);
    place();
}

void RouteMapCard::connectReroute(bool enabled) {
    // Repeating the present state does nothing, so refresh can call this each time. The exception
    // is an enable whose map is gone: it goes on and clears the stale flag.
    if (enabled == rerouteConnected_ && (!enabled || map_)) return;
    QObject::disconnect(longPress_);
    QObject::disconnect(secondary_);
    rerouteConnected_ = false;
    if (!enabled || !map_) return;
    // Long presses are taken only while this is connected.
    longPress_ = connect(map_, &ui::RouteMap::longPressed, this,
                         [this](route_core::GeoPoint point, QPoint global) { onReroute(point, global); });
    secondary_ = connect(map_, &ui::RouteMap::secondaryTapped, this,
                         [this](route_core::GeoPoint point, QPoint global) { onReroute(point, global); });
    rerouteConnected_ = true;
}

void RouteMapCard::onReroute(const route_core::GeoPoint& point, QPoint global) {
    guarded(kArea, this, rerouteFromMap(uses_.reroute, this, point, global));
}

void RouteMapCard::setOverlay(OverlayKind kind, std::optional<route_core::RerouteKind> reroute) {
    // Refresh runs on many changes, and an overlay that still fits must survive them: a draw bar
    // in use is not replaced. A different reroute kind does build the progress again.
    if (kind == overlayKind_ && reroute == overlayReroute_ && (overlay_ || kind == OverlayKind::none)) return;
    if (overlay_) {
        // Hidden at once: the deletion waits for the event loop.
        overlay_->hide();
        overlay_->deleteLater();
    }
    overlay_ = nullptr;
    // `caption_` is a second pointer to the same widget as `overlay_`, so both are cleared
    // together.
    caption_ = nullptr;
    overlayKind_ = kind;
    overlayReroute_ = reroute;
    switch (kind) {
        case OverlayKind::drawBar: overlay_ = new DrawBar(uses_.detour, this); break;
        // Needs a kind: refresh passes one for this overlay, as modeFor picks it only while a
        // reroute is under way.
        case OverlayKind::reroute: overlay_ = new RerouteProgress(*reroute, this); break;
        case OverlayKind::caption:
            caption_ = new ui::MapCaption(T(QStringLiteral("Right-click the map to reroute"),
                                            QStringLiteral("برای تغییر مسیر، روی نقشه راست‌کلیک کنید")),
                                          this);
            caption_->setObjectName(QStringLiteral("rerouteCaption"));
            overlay_ = caption_;
            break;
        case OverlayKind::none: break;
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    if (overlay_) overlay_->show();
}

}  // namespace vepra
