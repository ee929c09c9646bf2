/*
 * Draws the places map from several shared states and lays the controls over it. A change in the
 * start point, focus, selection, hold or real location leads to refresh(), which collects them all
 * into one set of map inputs, creates or removes the controls and ends in place(). Clicks on the
 * map go the other way, into the shared selection, and come back through the same refresh. The
 * controls are positioned by hand, as they overlap the map.
 */
#include "features/places/presentation/places_map_card.h"

#include "features/common/data/scheduler.h"
#include "features/places/application/desktop_joystick_speed.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/map_focus.h"
#include "features/places/application/places_start_point.h"
#include "features/places/application/real_location.h"
#include "features/places/application/selected_place.h"
#include "features/places/presentation/desktop_place_joystick.h"
#include "features/places/presentation/my_location_button.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/guarded.h"
#include "ui/map/place_map.h"

#include <QEvent>
#include <QStyle>

namespace vepra {

PlacesMapCard::PlacesMapCard(const PlacesUses& uses, QWidget* parent) : ui::CardFrame(parent), uses_(uses) {
    setObjectName(QStringLiteral("placesMapCard"));
    spinner_ = new BusySpinner(32, this);
    for (Notifier* source :
         std::initializer_list<Notifier*>{&uses.placesStartPoint(), &uses.mapFocus(), &uses.selectedPlace(),
                                          &uses.desktopPlaceHold(), &uses.realLocation()}) {
        connect(source, &Notifier::changed, this, &PlacesMapCard::refresh);
    }
    // The states may already hold values, and no signal would announce those.
    refresh();
}

bool PlacesMapCard::showsSpinner() const { return !spinner_->isHidden(); }

void PlacesMapCard::resizeEvent(QResizeEvent* event) {
    ui::CardFrame::resizeEvent(event);
    place();
}

void PlacesMapCard::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    // The buttons keep to the end edge, which changes sides with the language.
    if (event->type() == QEvent::LayoutDirectionChange) place();
}

void PlacesMapCard::place() {
    // Inside the card's 1 px border, so the map's corners stay under it.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    spinner_->move(inner.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    if (map_) map_->setGeometry(inner);
    // Works out the rectangle for left-to-right and lets visualRect mirror it. In a card 400 px
    // wide, inner spans x 1 to 398, so a 40 px control starts at 399 - 16 - 40 = 343 and leaves 16
    // px free; right-to-left it starts at 17, with the same gap on the left.
    auto atEnd = [&](QWidget* w, bool top) {
        const QSize size = w->size();
        const int y = top ? inner.top() + kInset : inner.bottom() + 1 - kInset - size.height();
        const QRect logical(inner.right() + 1 - kInset - size.width(), y, size.width(), size.height());
        w->setGeometry(QStyle::visualRect(layoutDirection(), inner, logical));
        // The controls are siblings of the map, so they have to be raised to stay above it.
        w->raise();
    };
    // The button's shadow lies outside its circle; the circle itself keeps the inset.
    if (myLocation_) {
        atEnd(myLocation_, true);
        // Safe to repeat, since atEnd() has just set the position afresh and the shift does not
        // add up over calls.
        myLocation_->move(myLocation_->pos() + QPoint(layoutDirection() == Qt::RightToLeft ? -3 : 3, -2));
    }
    if (joystick_) atEnd(joystick_, false);
}

void PlacesMapCard::refresh() {
    const std::optional<route_core::GeoPoint> start = uses_.placesStartPoint().value();
    spinner_->setVisible(!start);
    // Without a start point no map is created, and one that already exists keeps its last inputs.
    if (!start) return;
    const std::optional<PlaceHoldState>& held = uses_.desktopPlaceHold().state();
    const std::optional<SelectedPlaceState>& selection = uses_.selectedPlace().state();
    const std::optional<MapFocusState>& focus = uses_.mapFocus().state();

    ui::PlaceMap::Inputs inputs;
    inputs.start = *start;
    if (focus) inputs.focus = ui::MapFocus{focus->n, focus->point};
    // While a place is held the map shows the hold, not the pick.
    if (!held && selection) inputs.selected = selection->point;
    if (held) inputs.held = ui::MapPosition{held->point.lat, held->point.lng, held->bearing};
    inputs.realLocation = uses_.realLocation().value();
    inputs.zoom = 15;
    inputs.showTiles = uses_.showMapTiles();

    // The map is created once and later only gets new inputs, so the connection to picked is made
    // a single time.
    if (!map_) {
        map_ = new ui::PlaceMap(std::move(inputs), this);
        map_->setObjectName(QStringLiteral("placeMap"));
        connect(map_, &ui::PlaceMap::picked, this, [this](route_core::GeoPoint point) {
            guarded(QStringLiteral("places"), this, [&] { uses_.selectedPlace().select(point, false); });
        });
        // A child added to a parent that is already on screen stays hidden until it is shown
        // explicitly.
        map_->show();
        myLocation_ = new MyLocationButton(uses_, this);
        myLocation_->show();
    } else {
        map_->setInputs(std::move(inputs));
    }
    // Only the start and the end of a hold matter here; while it goes on, the same joystick stays
    // in use.
    if (held && !joystick_) {
        joystick_ =
            new DesktopPlaceJoystick(uses_.desktopPlaceHold(), uses_.scheduler(), uses_.desktopJoystickSpeed(), this);
        joystick_->show();
    } else if (!held && joystick_) {
        // Its moves end at once, so that none follows the end of the hold.
        joystick_->halt();
        joystick_->hide();
        // Deletion waits for the event loop, hence the hide() before it. Clearing the pointer lets
        // place() skip the joystick and a new hold create a fresh one.
        joystick_->deleteLater();
        joystick_ = nullptr;
    }
    place();
}

}  // namespace vepra
