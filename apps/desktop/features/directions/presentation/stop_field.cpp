/*
 * Builds one stop of the directions form: a line edit with its buttons laid over the text, a
 * coordinates line and the search answers below. The controller's state decides which stop is set,
 * so map picking, chosen hits and the computer's location go to the controller, and its change
 * signal comes back through follow() and refresh() to update the text and the buttons. shownStop_
 * remembers the stop last taken from the state, so that only a changed stop may rewrite the text.
 * The search widget sends its own signal, after which refresh() swaps the buttons for a spinner or
 * back. Calls that act on the controller run inside guarded() under the "directions" area.
 */
#include "features/directions/presentation/stop_field.h"

#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/directions_texts.h"
#include "features/places/data/geo_api.h"
#include "features/places/presentation/no_location_text.h"
#include "features/places/presentation/place_search_uses.h"
#include "features/routes/application/active_saved_route.h"
#include "l10n/app_labels.h"
#include "route_core/place/place_suggest.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/format/fmt.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("directions");

// The destination leaves the switch for the final return, so every path returns an icon. With no
// default label, a compiler can warn when an end is added and not handled here.
ui::AppIcon leadingIcon(DirectionsEnd end) {
    switch (end) {
        case DirectionsEnd::start: return ui::AppIcon::tripOrigin;
        case DirectionsEnd::pickup: return ui::AppIcon::hail;
        case DirectionsEnd::destination: break;
    }
    return ui::AppIcon::place;
}

QString pickTooltip(DirectionsEnd end) {
    switch (end) {
        case DirectionsEnd::start:
            return T(QStringLiteral("Set the start on the map"), QStringLiteral("تعیین مبدأ روی نقشه"));
        case DirectionsEnd::pickup:
            return T(QStringLiteral("Set the pickup on the map"), QStringLiteral("تعیین جای سوار کردن مسافر روی نقشه"));
        case DirectionsEnd::destination: break;
    }
    return T(QStringLiteral("Set the destination on the map"), QStringLiteral("تعیین مقصد روی نقشه"));
}

// The buttons take no focus, so a click on one leaves the keyboard in the line edit. The fixed
// width of 28 is also the figure that trailWidth_ counts with, so the two must change together.
QToolButton* fieldButton(QWidget* parent, const QString& name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(28, 28);
    return b;
}

// A suggestion or result: a place icon, the name and the address, under the field.
ui::PlaceHitLook hitLook() {
    ui::PlaceHitLook look;
    look.objectName = QStringLiteral("stopHit");
    look.margins = QMargins(8, 6, 8, 6);
    look.spacing = 10;
    look.iconSize = 20;
    look.title = ui::AppTypography::body().withSize(14);
    look.address = ui::AppTypography::caption().withSize(12).withColor(ui::AppColors::muted);
    look.addressAlways = false;
    look.radius = 8;
    look.keyboard = false;
    return look;
}

}  // namespace

StopField::StopField(const DirectionsUses& uses, DirectionsController& controller, DirectionsEnd end, QWidget* parent)
    : QWidget(parent), uses_(uses), controller_(controller), end_(end) {
    setObjectName(QStringLiteral("stopField-") + directionsEndName(end));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = new ui::SectionLabel(QString(), this);
    column->addWidget(label_);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("stopFieldEdit"));
    ui::AppTheme::styleInput(edit_);
    QFont font = edit_->font();
    font.setPixelSize(15);
    edit_->setFont(font);
    leading_ = new QAction(ui::AppIcons::icon(leadingIcon(end), 18, QColor(ui::AppColors::muted)), QString(), edit_);
    edit_->addAction(leading_, QLineEdit::LeadingPosition);
    // The filter sees a mouse press before the line edit handles it, which lets eventFilter() make
    // this end the one being picked.
    edit_->installEventFilter(this);
    // The layout belongs to the line edit itself, so the spinner and buttons are its children and
    // lie over the text area. The stretch pushes them to the end, and the text margins keep typed
    // text from running beneath them.
    auto* trail = new QHBoxLayout(edit_);
    trail_ = trail;
    trail->setContentsMargins(6, 0, 6, 0);
    trail->setSpacing(0);
    trail->addStretch(1);
    spinner_ = new BusySpinner(16, edit_);
    spinner_->setContentsMargins(12, 12, 12, 12);
    trail->addWidget(spinner_, 0, Qt::AlignVCenter);
    // Starts at one for the pick button, which every end has.
    int buttons = 1;
    if (end == DirectionsEnd::start) {
        myLocation_ = fieldButton(edit_, QStringLiteral("stopMyLocation"));
        myLocation_->setIcon(ui::AppIcons::icon(ui::AppIcon::myLocation, 18, QColor(ui::AppColors::secondary)));
        trail->addWidget(myLocation_, 0, Qt::AlignVCenter);
        connect(myLocation_, &QToolButton::clicked, this, [this] { guarded(kArea, this, useMyLocation()); });
        ++buttons;
    }
    pick_ = fieldButton(edit_, QStringLiteral("stopPickOnMap"));
    pick_->setCheckable(true);
    trail->addWidget(pick_, 0, Qt::AlignVCenter);
    // A checkable button flips itself on a click. When this end is already being picked, that
    // would leave the button unchecked, so refresh() sets it again from the state.
    connect(pick_, &QToolButton::clicked, this, [this] {
        guarded(kArea, this, [this] { controller_.setPicking(end_); });
        refresh();
    });
    if (end == DirectionsEnd::pickup) {
        remove_ = fieldButton(edit_, QStringLiteral("stopRemovePickup"));
        remove_->setIcon(ui::AppIcons::icon(ui::AppIcon::close, 18, QColor(ui::AppColors::secondary)));
        trail->addWidget(remove_, 0, Qt::AlignVCenter);
        connect(remove_, &QToolButton::clicked, this,
                [this] { guarded(kArea, this, [this] { controller_.removePickup(); }); });
        ++buttons;
    }
    // Room for the buttons plus the layout's side margin of 6: the start and pickup fields have
    // two buttons and get 2 * 28 + 6 = 62, the destination has one and gets 34.
    trailWidth_ = buttons * 28 + 6;
    edit_->setTextMargins(0, 0, trailWidth_, 0);
    column->addWidget(edit_);

    coords_ = new QLabel(this);
    coords_->setObjectName(QStringLiteral("stopCoordinates"));
    coords_->setTextFormat(Qt::PlainText);
    coords_->setLayoutDirection(Qt::LeftToRight);
    ui::applyTextStyle(coords_, ui::AppTypography::code().withColor(ui::AppColors::muted));
    column->addWidget(coords_);
    // near() is handed over as a callback, so each call reads the stops as they are at that moment
    // and not as they were when the field was built.
    ui::PlaceSearchField::Uses searching =
        placeSearchUses(uses.placeSuggest(), uses.geoApi(), kArea, this, [this] { return near(); });
    ui::PlaceSearchField::Look look;
    look.hit = hitLook();
    look.message = ui::AppTypography::caption();
    look.spacing = 6;
    look.hitsUnderMessage = true;
    look.latinLeftToRight = true;
    look.area = "directions";
    search_ = new ui::PlaceSearchField(edit_, std::move(searching), look, this);
    column->addWidget(search_);
    connect(search_, &ui::PlaceSearchField::changed, this, &StopField::refresh);
    connect(search_, &ui::PlaceSearchField::picked, this,
            [this](const route_core::PlaceHit& hit) { guarded(kArea, this, [&] { pickHit(hit); }); });

    // Takes over a stop that the state already holds, since the controller's signal tells only of
    // later changes.
    shownStop_ = controller.state().stop(end);
    if (shownStop_) edit_->setText(shownStop_->name);
    connect(&controller, &Notifier::changed, this, &StopField::follow);
    refresh();
}

QList<QWidget*> StopField::hitRows() const {
    QList<QWidget*> rows;
    for (ui::TapSurface* row : search_->hitRows()) rows.append(row);
    return rows;
}

// The base class's answer is returned, so the press is not swallowed and still places the cursor
// in the text.
bool StopField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::MouseButtonPress) {
        guarded(kArea, this, [this] { controller_.setPicking(end_); });
    }
    return QWidget::eventFilter(watched, event);
}

void StopField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) refresh();
}

// Runs on every change of the controller's state, also those that have nothing to do with this
// stop. Comparing with shownStop_ keeps half-typed text in place when, for example, only the
// picked end or the busy flag changed.
void StopField::follow() {
    const std::optional<NamedPoint>& stop = controller_.state().stop(end_);
    if (stop != shownStop_) {
        shownStop_ = stop;
        // A map click, a chosen hit or the computer's location writes its name into the field;
        // a cleared stop leaves the typing as it is.
        if (stop && stop->name != edit_->text()) edit_->setText(stop->name);
    }
    refresh();
}

// Works out everything shown from the state, the search and the current language, and keeps
// nothing of its own, so it may be called at any time and repeatedly.
void StopField::refresh() {
    const AppLocalizations& l10n = AppLocalizations::current();
    label_->setLabel(AppLabels::directionsEndLabel(l10n, end_));
    edit_->setPlaceholderText(T(QStringLiteral("Search a place"), QStringLiteral("جست‌وجوی مکان")));
    followTextDirection();
    const bool searching = search_->searching();
    if (myLocation_) {
        myLocation_->setToolTip(T(QStringLiteral("Start from my location"), QStringLiteral("شروع از موقعیت من")));
        myLocation_->setVisible(!searching);
    }
    const bool picking = controller_.state().picking == end_;
    pick_->setChecked(picking);
    pick_->setIcon(ui::AppIcons::icon(ui::AppIcon::pickTarget, 18,
                                      QColor(picking ? ui::AppColors::primary : ui::AppColors::secondary)));
    pick_->setToolTip(pickTooltip(end_));
    pick_->setVisible(!searching);
    if (remove_) {
        remove_->setToolTip(T(QStringLiteral("Remove the pickup"), QStringLiteral("حذف توقف سوار کردن مسافر")));
        remove_->setVisible(!searching);
    }
    spinner_->setVisible(searching);

    const std::optional<NamedPoint>& stop = controller_.state().stop(end_);
    // The coordinates give way to whatever the search shows. Without a stop the label keeps its
    // old text, but is hidden.
    coords_->setVisible(stop && !search_->showsAnswer());
    if (stop) coords_->setText(ui::Fmt::latLng(stop->point.lat, stop->point.lng));
}

void StopField::followTextDirection() {
    const bool ltr = search_->textLeftToRight();
    // The buttons stand at the interface's end side, whichever way the text runs; the margins
    // are by screen side.
    const bool buttonsLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // Set on every call, before the early return, because the interface can change sides while the
    // text direction stays the same. With two buttons the margin of 62 is on the right in English
    // and on the left in Persian.
    edit_->setTextMargins(buttonsLeft ? trailWidth_ : 0, 0, buttonsLeft ? 0 : trailWidth_, 0);
    // textLtr_ starts as false, which matches the positions the constructor gave the icon and the
    // buttons, so nothing is moved until the direction first differs.
    if (ltr == textLtr_) return;
    textLtr_ = ltr;
    // The field's text runs left to right while its icons keep the interface's sides.
    edit_->removeAction(leading_);
    // In a line edit running left to right, the trailing position is the right edge, which is the
    // start side of a right-to-left interface. The button layout is reversed for the same reason.
    edit_->addAction(leading_, ltr ? QLineEdit::TrailingPosition : QLineEdit::LeadingPosition);
    trail_->setDirection(ltr ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight);
}

// Gives the point a search should look around: the other stops in a fixed order, then the first
// preview point of the active saved route, else nothing. The field's own stop is not considered.
// With only a destination set, the pickup field finds no start and returns the destination's
// point.
std::optional<route_core::GeoPoint> StopField::near() const {
    const DirectionsState& s = controller_.state();
    const std::optional<NamedPoint>* order[2] = {};
    switch (end_) {
        case DirectionsEnd::destination:
            order[0] = &s.start;
            order[1] = &s.pickup;
            break;
        case DirectionsEnd::pickup:
            order[0] = &s.start;
            order[1] = &s.destination;
            break;
        case DirectionsEnd::start:
            order[0] = &s.destination;
            order[1] = &s.pickup;
            break;
    }
    // Both entries are dereferenced without a null check, so each case above must fill both.
    for (const auto* stop : order) {
        if (*stop) return (*stop)->point;
    }
    const auto& active = uses_.activeSavedRoute().value();
    if (active && !active->preview.empty()) return active->preview.front();
    return std::nullopt;
}

// A hit without a name is called by its address. The text is not written here; it arrives through
// follow() once the state has changed.
void StopField::pickHit(const route_core::PlaceHit& hit) {
    controller_.setStop(end_, NamedPoint{hit.name.isEmpty() ? hit.address : hit.name, hit.point}, true);
}

QCoro::Task<void> StopField::useMyLocation() {
    search_->dropAnswers();
    QPointer<StopField> self(this);
    // The snack host and the message are fetched before waiting, because the field may be gone
    // when the answer arrives. From the await on, only locals are used, and the QPointer turns
    // null if the host was destroyed.
    QPointer<SnackHost> snacks(SnackHost::of(this));
    const QString noLocation = NoLocationText::noComputerLocation(AppLocalizations::current());
    auto using_ = controller_.useMyLocation(T(QStringLiteral("My location"), QStringLiteral("موقعیت من")));
    const bool found = co_await std::move(using_);
    if (!found && snacks) snacks->show(noLocation);
    Q_UNUSED(self);
}

}  // namespace vepra
