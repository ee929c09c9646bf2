/*
 * Lays out the places screen: a scrolling column with search, device picker, place card and saved
 * places, next to the map. The parts get the same uses and are not wired to each other here; they
 * meet through the shared states. The page itself looks after the device picker, which refresh()
 * fills from the device list, the active device and the hold, and after the layout, which turns
 * from a row into a stack when the page is narrow.
 */
#include "features/places/presentation/places_page.h"

#include "features/devices/application/active_device.h"
#include "features/devices/application/devices.h"
#include "features/devices/application/selected_device.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/presentation/place_card.h"
#include "features/places/presentation/place_list_view.h"
#include "features/places/presentation/place_search_bar.h"
#include "features/places/presentation/places_map_card.h"
#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "shell/frame/picker_field.h"
#include "ui/widgets/scroll_body.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vepra {

void PlacesPage::resizeEvent(QResizeEvent* event) {
    DesktopPage::resizeEvent(event);
    // The body's width decides, as that is the room the row has; the page's own width stands in
    // while there is no body.
    const bool narrow = stacked(body() ? body()->width() : width());
    const QBoxLayout::Direction direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Most resizes stop here, since only a change of direction needs new sizes. The constructor
    // sets up the wide form, so a first resize to a wide page has nothing to do.
    if (row_->direction() == direction) return;
    row_->setDirection(direction);
    if (narrow) {
        // Column and map share the height, each as wide as the page.
        scroll_->setMinimumWidth(0);
        // setFixedWidth() sets the minimum and the maximum width alike, so both limits have to be
        // lifted for the column to fill the page.
        scroll_->setMaximumWidth(QWIDGETSIZE_MAX);
        // Equal to the map's stretch of 1. With 800 px of height and the 16 px spacing, each aims
        // at (800 - 16) / 2 = 392 px.
        row_->setStretchFactor(scroll_, 1);
    } else {
        scroll_->setFixedWidth(kColumnWidth);
        row_->setStretchFactor(scroll_, 0);
    }
}

PlacesPage::PlacesPage(const PlacesUses& uses, QWidget* parent)
    : DesktopPage(QString(), nullptr, nullptr, parent), uses_(uses) {
    setObjectName(QStringLiteral("page_places"));
    auto* body = new QWidget(this);
    auto* row = new QHBoxLayout(body);
    row_ = row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* scroll = new ui::ScrollBody(body);
    scroll_ = scroll;
    scroll_->setObjectName(QStringLiteral("placesColumn"));
    // The fixed width and the stretch of 0 below leave all further width to the map; resizeEvent()
    // restores the same pair when the page grows wide again.
    scroll_->setFixedWidth(kColumnWidth);
    QWidget* content = scroll->content();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    search_ = new PlaceSearchBar(uses, content);
    column->addWidget(search_);
    column->addSpacing(12);
    devices_ = new PickerField(content);
    devices_->setObjectName(QStringLiteral("devicePicker"));
    column->addWidget(devices_);
    column->addSpacing(12);
    card_ = new PlaceCard(uses, content);
    column->addWidget(card_);
    column->addSpacing(16);
    list_ = new PlaceListView(uses, content);
    column->addWidget(list_);
    column->addStretch(1);
    row->addWidget(scroll_, 0);

    map_ = new PlacesMapCard(uses, body);
    row->addWidget(map_, 1);
    setBody(body);

    connect(devices_, &PickerField::picked, this, [this](const QVariant& id) {
        guarded(QStringLiteral("places"), this, [&] {
            // The phone stays while it holds a place.
            if (uses_.desktopPlaceHold().state()) return;
            // Only records the choice. The entry the picker marks as current comes from
            // activeDevice in refresh().
            uses_.selectedDevice().select(id.toString());
        });
    });
    for (Notifier* source :
         std::initializer_list<Notifier*>{&uses.devices(), &uses.activeDevice(), &uses.desktopPlaceHold()}) {
        connect(source, &Notifier::changed, this, &PlacesPage::refresh);
    }
    // Comes last, as it gives the page its title, empty until now, and fills the picker through
    // refresh().
    retranslate();
}

void PlacesPage::changeEvent(QEvent* event) {
    DesktopPage::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PlacesPage::retranslate() {
    setTitle(T(QStringLiteral("Places"), QStringLiteral("مکان‌ها")));
    devices_->setLabel(T(QStringLiteral("Device"), QStringLiteral("دستگاه")));
    devices_->setEmptyText(
        T(QStringLiteral("No devices. Open Devices to connect one."),
          QStringLiteral(
              "دستگاهی وصل نیست. برای وصل کردن، به «دستگاه‌ها» بروید.")));
    // The items carry phone names made for the active language, so they have to be built again
    // too.
    refresh();
}

void PlacesPage::refresh() {
    // While the list loads it counts as empty.
    const DeviceList* list = uses_.devices().state().valueOrNull();
    std::vector<PickerItem> items;
    if (list) {
        const AppLocalizations& l10n = AppLocalizations::current();
        for (const Device& d : *list) {
            // Name and connection share one line: a phone shown as "Tablet" with the connection
            // "usb" reads "Tablet · usb". The id travels along and is what comes back from a pick.
            items.push_back(
                PickerItem{d.id, AppLabels::phoneName(l10n, d.name) + QStringLiteral(" · ") + d.connection});
        }
    }
    const std::optional<Device>& active = uses_.activeDevice().value();
    // Without an active device the picker gets no current id, even when the list has entries.
    devices_->setItems(std::move(items), active ? std::optional<QVariant>(active->id) : std::nullopt);
    // The picker is locked during a hold. The check in the picked handler covers a pick that
    // arrives all the same.
    devices_->setPickable(!uses_.desktopPlaceHold().state());
}

}  // namespace vepra
