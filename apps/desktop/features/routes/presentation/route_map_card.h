#pragma once

#include "features/common/application/use.h"
#include "features/detour/presentation/detour_uses.h"
#include "features/editing/presentation/editing_uses.h"
#include "features/reroute/presentation/reroute_uses.h"
#include "route_core/model/geo_route.h"
#include "route_core/routing/reroute.h"
#include "ui/widgets/card_frame.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace ui {
class MapCaption;
class RouteMap;
}  // namespace ui

namespace vepra {

class ActiveRoute;
class BusySpinner;
class DesktopPlannedDetour;
class DesktopPlayback;
class DetourDrawing;
class LiveReroute;
class RouteEditor;

// The map of the routes page. It draws the run's route while there is a run, else the active
// route with its planned detour, with the moving position and the detour and skipped stretches.
// While a detour is drawn, taps add its points; while a run can be rerouted, a right click or a
// long press opens the reroute menu. The map is made again (and fits its camera again) only
// when the active route's name or the drawing changes. While an edit is open the edit view takes
// the map's place.
class RouteMapCard : public ui::CardFrame {
    Q_OBJECT
public:
    struct Uses {
        Use<ActiveRoute> activeRoute;
        Use<DesktopPlannedDetour> desktopPlannedDetour;
        Use<DesktopPlayback> desktopPlayback;
        Use<DetourDrawing> detourDrawing;
        Use<LiveReroute> liveReroute;
        Use<RouteEditor> routeEditor;
        Use<bool> showMapTiles;
        // The edit view, the draw bar and the reroute menu the card shows.
        EditingUses editing;
        DetourUses detour;
        RerouteUses reroute;
    };

    explicit RouteMapCard(const Uses& uses, QWidget* parent = nullptr);

    // Null while the spinner or the edit view shows.
    ui::RouteMap* map() const { return map_; }
    bool showsSpinner() const;
    bool showsEditView() const;
    // The overlay on the map, null without one.
    QWidget* overlay() const { return overlay_; }
    ui::MapCaption* caption() const { return caption_; }
    // How often a map was made; for tests of when it is made again.
    int mapsMade() const { return mapsMade_; }
    // How often the card decided its face again; for tests that a tick only moves the marker.
    int faceRefreshes() const { return faceRefreshes_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

public:
    // What the card shows; `modeFor` picks it from the situation.
    enum class Mode { editView, spinner, map };
    enum class OverlayKind { none, drawBar, reroute, caption };
    struct Situation {
        bool editing = false;
        bool hasRoute = false;
        bool drawing = false;
        bool rerouting = false;
        // A run plays and no detour is drawn: a right click or a long press reroutes.
        bool reroutable = false;
    };
    struct Face {
        Mode mode;
        OverlayKind overlay;
    };
    static Face modeFor(const Situation& situation);

private:
    void refresh();
    void moveMarker();
    void place();
    bool sized() const;
    void setOverlay(OverlayKind kind, std::optional<route_core::RerouteKind> reroute);
    void connectReroute(bool enabled);
    void onReroute(const route_core::GeoPoint& point, QPoint global);

    Uses uses_;
    RouteEditor& editor_;
    BusySpinner* spinner_;
    QWidget* editView_ = nullptr;
    ui::RouteMap* map_ = nullptr;
    int mapsMade_ = 0;
    int faceRefreshes_ = 0;
    // A map is wanted but waits for the card's own size.
    bool pending_ = false;
    // What the map was made for: the active route's name and whether a detour was drawn.
    std::optional<std::pair<QString, bool>> identity_;
    // The shown route as the map holds it; a new object only for another route.
    std::shared_ptr<const route_core::GeoRoute> shown_;
    // The active route's line as the map holds it; dropped when the active route changes.
    std::shared_ptr<const route_core::GeoRoute> activeShared_;
    QWidget* overlay_ = nullptr;
    ui::MapCaption* caption_ = nullptr;
    OverlayKind overlayKind_ = OverlayKind::none;
    std::optional<route_core::RerouteKind> overlayReroute_;
    bool rerouteConnected_ = false;
    QMetaObject::Connection longPress_;
    QMetaObject::Connection secondary_;
};

}  // namespace vepra
