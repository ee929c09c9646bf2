#include "features/routes/presentation/route_map_card.h"

#include "app/shell/busy_spinner.h"
#include "app/shell/guarded.h"
#include "features/detour/application/detour_drawing.h"
#include "features/playback/application/desktop_playback.h"
#include "features/reroute/application/live_reroute.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/application/routes_providers.h"
#include "features/routes/presentation/routes_page_seams.h"
#include "l10n/app_localizations.h"
#include "ui/map/route_map.h"

#include <QEvent>
#include <QStyle>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("reroute");
constexpr int kCaptionInset = 12;

bool hasRun(DesktopPlaybackStatus status) {
    return isRunning(status) || status == DesktopPlaybackStatus::finished;
}

}  // namespace

RouteMapCard::RouteMapCard(ProviderContainer& container, QWidget* parent)
    : ui::CardFrame(parent), container_(container), seams_(container.read(routesPageSeamsProvider)) {
    setObjectName(QStringLiteral("routeMapCard"));
    spinner_ = new BusySpinner(32, this);
    std::vector<Notifier*> sources{&container.read(activeRouteProvider), &container.read(desktopPlaybackProvider),
                                   &container.read(detourDrawingProvider), &container.read(desktopPlannedDetourProvider),
                                   &container.read(liveRerouteProvider)};
    if (seams_.editState) {
        if (Notifier* edit = seams_.editState()) sources.push_back(edit);
    }
    for (Notifier* source : sources) connect(source, &Notifier::changed, this, &RouteMapCard::refresh);
    // A tick moves the marker.
    connect(&container.read(desktopPlaybackProvider), &DesktopPlayback::progressed, this, &RouteMapCard::refresh);
    refresh();
}

bool RouteMapCard::showsSpinner() const { return !spinner_->isHidden(); }

bool RouteMapCard::showsEditView() const { return editView_ && !editView_->isHidden(); }

void RouteMapCard::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        // The caption's text and its side follow the language.
        if (overlayKind_ == OverlayKind::caption) {
            overlayKind_ = OverlayKind::none;
            refresh();
        }
        place();
    }
}

void RouteMapCard::resizeEvent(QResizeEvent* event) {
    ui::CardFrame::resizeEvent(event);
    if (pending_ && sized()) refresh();
    place();
}

void RouteMapCard::showEvent(QShowEvent* event) {
    ui::CardFrame::showEvent(event);
    if (pending_ && sized()) refresh();
}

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
            const QSize hint = overlay_->sizeHint().boundedTo(inner.size());
            overlay_->setGeometry(inner.left() + (inner.width() - hint.width()) / 2, inner.top() + kCaptionInset,
                                  hint.width(), hint.height());
            break;
        }
        case OverlayKind::caption: {
            const QSize hint = overlay_->sizeHint();
            const QRect at(inner.left() + kCaptionInset, inner.top() + kCaptionInset, hint.width(), hint.height());
            overlay_->setGeometry(QStyle::visualRect(layoutDirection(), inner, at));
            break;
        }
        case OverlayKind::none: break;
    }
    overlay_->raise();
}

void RouteMapCard::refresh() {
    const bool editing = seams_.editing() && seams_.editView;
    if (editing) {
        if (!editView_) {
            editView_ = seams_.editView(this);
            if (editView_) editView_->show();
        }
    } else if (editView_) {
        editView_->deleteLater();
        editView_ = nullptr;
    }
    if (editing && editView_) {
        spinner_->hide();
        if (map_) map_->hide();
        setOverlay(OverlayKind::none, std::nullopt);
        place();
        return;
    }

    const DesktopPlaybackState& run = container_.read(desktopPlaybackProvider).state();
    const DetourDrawingState& drawingState = container_.read(detourDrawingProvider).state();
    const route_core::DetouredRoutePtr& planned = container_.read(desktopPlannedDetourProvider).value();
    const auto* loaded = container_.read(activeRouteProvider).state().valueOrNull();
    const std::optional<route_core::GeoRoute> active = loaded ? *loaded : std::nullopt;

    const bool withRun = hasRun(run.status);
    const std::optional<route_core::TimelineSample> sample = withRun ? run.sample() : std::nullopt;
    const std::shared_ptr<const route_core::DetouredRoute> detoured = withRun ? run.detour : planned;
    std::shared_ptr<const route_core::GeoRoute> shown;
    if (withRun && run.route) {
        shown = run.route.pointer();
    } else if (!withRun && planned) {
        shown = std::shared_ptr<const route_core::GeoRoute>(planned, &planned->route);
    }
    if (!shown && active) shown = std::make_shared<const route_core::GeoRoute>(*active);
    const bool drawing = drawingState.purpose != DrawPurpose::none;
    const bool rerouteEnabled = isRunning(run.status) && !drawing;

    if (!shown) {
        spinner_->show();
        if (map_) {
            map_->deleteLater();
            map_ = nullptr;
            identity_.reset();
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
    if (drawing) {
        inputs.detourPoints = drawingState.points;
    } else if (detoured) {
        inputs.detourPoints = detoured->detourPoints();
        inputs.skippedPoints = detoured->skippedPoints();
    }
    inputs.drawing = drawing;
    inputs.showTiles = container_.read(showMapTilesProvider);
    inputs.padding = QMarginsF(36, 36, 36, 36);

    const std::pair<QString, bool> identity{active ? active->name : QString(), drawing};
    if (!map_ || identity_ != identity) {
        if (map_) map_->deleteLater();
        map_ = nullptr;
        connectReroute(false);
        // The camera fits the route to the map's first size: a map made before the card has
        // its own would open far zoomed out.
        if (!sized()) {
            pending_ = true;
            setOverlay(OverlayKind::none, std::nullopt);
            return;
        }
        pending_ = false;
        map_ = new ui::RouteMap(std::move(inputs), this);
        map_->setGeometry(rect().adjusted(1, 1, -1, -1));
        map_->setObjectName(QStringLiteral("routeMap"));
        ++mapsMade_;
        identity_ = identity;
        connect(map_, &ui::RouteMap::tapped, this, [this](route_core::GeoPoint point) {
            guarded(QStringLiteral("routes"), this, [&] {
                DetourDrawing& detour = container_.read(detourDrawingProvider);
                if (detour.state().purpose != DrawPurpose::none) detour.add(point);
            });
        });
        map_->show();
    } else {
        map_->setInputs(std::move(inputs));
        map_->show();
    }
    connectReroute(rerouteEnabled && static_cast<bool>(seams_.rerouteFromMap));

    const std::optional<route_core::RerouteKind> reroute = container_.read(liveRerouteProvider).state();
    if (drawing && seams_.drawBar) {
        setOverlay(OverlayKind::drawBar, std::nullopt);
    } else if (reroute && seams_.rerouteProgress) {
        setOverlay(OverlayKind::reroute, reroute);
    } else if (rerouteEnabled && seams_.rerouteFromMap) {
        // Said only where a right click does reroute.
        setOverlay(OverlayKind::caption, std::nullopt);
    } else {
        setOverlay(OverlayKind::none, std::nullopt);
    }
    place();
}

void RouteMapCard::connectReroute(bool enabled) {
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
    guarded(kArea, this, [&] {
        if (seams_.rerouteFromMap) seams_.rerouteFromMap(this, point, global);
    });
}

void RouteMapCard::setOverlay(OverlayKind kind, std::optional<route_core::RerouteKind> reroute) {
    if (kind == overlayKind_ && reroute == overlayReroute_ && (overlay_ || kind == OverlayKind::none)) return;
    if (overlay_) {
        // Hidden at once: the deletion waits for the event loop.
        overlay_->hide();
        overlay_->deleteLater();
    }
    overlay_ = nullptr;
    caption_ = nullptr;
    overlayKind_ = kind;
    overlayReroute_ = reroute;
    switch (kind) {
        case OverlayKind::drawBar: overlay_ = seams_.drawBar(this); break;
        case OverlayKind::reroute: overlay_ = seams_.rerouteProgress(*reroute, this); break;
        case OverlayKind::caption:
            caption_ = new ui::MapCaption(T(QStringLiteral("Right-click the map to reroute"),
                                            QStringLiteral("برای تغییر مسیر، روی نقشه راست‌کلیک کنید")),
                                          this);
            caption_->setObjectName(QStringLiteral("rerouteCaption"));
            overlay_ = caption_;
            break;
        case OverlayKind::none: break;
    }
    if (overlay_) overlay_->show();
}

}  // namespace vepra
