/*
 * Puts together the search of the places screen: a raised box with the text field, a spinner and a
 * clear button, and below it a card for the answer. The searching itself is left to a
 * PlaceSearchField that works on this widget's line edit and sits in the card. Its changed signal
 * makes refresh() show or hide the parts around it. Its picked signal sends the hit to the shared
 * selection, from which near() in turn takes the point offered to later searches.
 */
#include "features/places/presentation/place_search_bar.h"

#include "features/places/application/places_start_point.h"
#include "features/places/application/selected_place.h"
#include "features/places/data/geo_api.h"
#include "features/places/presentation/place_search_uses.h"
#include "features/places/presentation/raised_box.h"
#include "l10n/app_localizations.h"
#include "route_core/place/place_suggest.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/guarded.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("places");

// A hit: a place icon, its name and its address, the card's width.
ui::PlaceHitLook hitLook() {
    // The margins equal those the constructor gives the message, so hits and message start at the
    // same edge.
    ui::PlaceHitLook look;
    look.objectName = QStringLiteral("placeHitRow");
    look.margins = QMargins(14, 8, 14, 8);
    look.spacing = 14;
    look.iconSize = 22;
    look.textSpacing = 1;
    look.title = ui::AppTypography::body();
    look.address = ui::AppTypography::caption().withColor(ui::AppColors::muted);
    return look;
}

}  // namespace

PlaceSearchBar::PlaceSearchBar(const PlacesUses& uses, QWidget* parent) : QWidget(parent), uses_(uses) {
    setObjectName(QStringLiteral("placeSearchBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6 - RaisedBox::kShadow);

    box_ = new RaisedBox(12, this);
    auto* row = new QHBoxLayout(box_);
    // Each side adds kShadow to keep the content clear of the strip the shadow takes. The -1 and
    // +1 lift the row by one pixel without changing the height, as together they still make twice
    // kShadow.
    row->setContentsMargins(RaisedBox::kShadow + 12, RaisedBox::kShadow - 1, RaisedBox::kShadow + 6,
                            RaisedBox::kShadow + 1);
    row->setSpacing(8);
    auto* icon = new QLabel(box_);
    icon->setPixmap(ui::AppIcons::pixmap(ui::AppIcon::search, 20, ui::AppColors::color(ui::AppColors::muted)));
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(box_);
    field_->setObjectName(QStringLiteral("placeSearchField"));
    field_->setFrame(false);
    field_->setFixedHeight(44);
    field_->setFont(ui::AppTypography::body().font());
    // The selector matches by object name, so the name set above and the one in this string must
    // change together.
    field_->setStyleSheet(
        QStringLiteral("QLineEdit#placeSearchField { background: transparent; color: %1; border: none; }")
            .arg(ui::AppColors::hex(ui::AppColors::ink)));
    QPalette palette = field_->palette();
    palette.setColor(QPalette::PlaceholderText, ui::AppColors::color(ui::AppColors::muted));
    field_->setPalette(palette);
    row->addWidget(field_, 1);
    spinner_ = new BusySpinner(18, box_);
    spinner_->setObjectName(QStringLiteral("placeSearchSpinner"));
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    clear_ = new QToolButton(box_);
    clear_->setObjectName(QStringLiteral("placeSearchClear"));
    clear_->setAutoRaise(true);
    clear_->setIcon(ui::AppIcons::icon(ui::AppIcon::close, 18, ui::AppColors::color(ui::AppColors::muted)));
    clear_->setIconSize(QSize(18, 18));
    clear_->setFixedSize(32, 32);
    clear_->setCursor(Qt::PointingHandCursor);
    row->addWidget(clear_, 0, Qt::AlignVCenter);
    column->addWidget(box_);

    results_ = new RaisedBox(12, this);
    results_->setObjectName(QStringLiteral("placeResults"));
    auto* inside = new QVBoxLayout(results_);
    inside->setContentsMargins(RaisedBox::kShadow, RaisedBox::kShadow + 3, RaisedBox::kShadow, RaisedBox::kShadow + 5);
    inside->setSpacing(0);
    // The position is handed over as a function, not a value, so a search can use the place
    // selected at that moment rather than the one known at construction.
    ui::PlaceSearchField::Uses searching =
        placeSearchUses(uses.placeSuggest(), uses.geoApi(), kArea, this, [this] { return near(); });
    ui::PlaceSearchField::Look look;
    look.hit = hitLook();
    look.message = ui::AppTypography::body().withColor(ui::AppColors::muted);
    look.messageMargins = QMargins(14, 8, 14, 8);
    look.area = kArea;
    search_ = new ui::PlaceSearchField(field_, std::move(searching), look, results_);
    inside->addWidget(search_);
    column->addWidget(results_);

    connect(search_, &ui::PlaceSearchField::changed, this, [this] { refresh(); });
    connect(search_, &ui::PlaceSearchField::picked, this,
            [this](const route_core::PlaceHit& hit) { guarded(kArea, this, [&] { picked(hit); }); });
    connect(clear_, &QToolButton::clicked, this, [this] { guarded(kArea, this, [&] { clear(); }); });
    // Also sets the first visibility of spinner, clear button and card through refresh(), so the
    // search field must exist before this call.
    retranslate();
}

QWidget* PlaceSearchBar::resultsCard() const { return results_; }

// Asks for the card's own hidden flag. isVisible() would also be false whenever the page around it
// is not on screen.
bool PlaceSearchBar::showsResults() const { return !results_->isHidden(); }

void PlaceSearchBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PlaceSearchBar::retranslate() {
    field_->setPlaceholderText(T(QStringLiteral("Search an address, city or place"),
                                 QStringLiteral("جست‌وجوی نشانی، شهر یا مکان")));
    field_->setAccessibleName(field_->placeholderText());
    clear_->setToolTip(T(QStringLiteral("Clear"), QStringLiteral("پاک کردن")));
    clear_->setAccessibleName(clear_->toolTip());
    refresh();
}

// The selected place goes first, then the map's start point. With neither, the result is empty and
// the search has no position to go by.
std::optional<route_core::GeoPoint> PlaceSearchBar::near() const {
    if (const auto& selected = uses_.selectedPlace().state()) return selected->point;
    return uses_.placesStartPoint().value();
}

void PlaceSearchBar::picked(const route_core::PlaceHit& hit) {
    // A hit without a name is selected under its address: an empty name with the address "5 Elm
    // Street" gives "5 Elm Street".
    uses_.selectedPlace().select(hit.point, true, hit.name.isEmpty() ? hit.address : hit.name);
    field_->clearFocus();
}

// Spinner and clear button never show together. While searching there is only the spinner; when
// idle, the clear button shows if the field has text, and neither shows if it is empty.
void PlaceSearchBar::refresh() {
    spinner_->setVisible(search_->searching());
    clear_->setVisible(!search_->searching() && !field_->text().isEmpty());
    results_->setVisible(search_->showsAnswer());
}

}  // namespace vepra
