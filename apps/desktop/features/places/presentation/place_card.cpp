/*
 * Shows one of three faces: the place being held, the place selected, or a hint when there is
 * neither. The widgets are made once in the constructor; retranslate fills in the fixed words, and
 * refresh picks the face and fills in what depends on state. The buttons start the hold, stop and
 * save work under guarded, and the card changes face when the notifiers it listens to report a
 * change, not from the button handlers themselves. The hold and save coroutines may outlive the
 * card, so they keep guarded pointers to what they use after a wait.
 */
#include "features/places/presentation/place_card.h"

#include "features/devices/application/active_device.h"
#include "features/places/application/desktop_joystick_speed.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/places/application/places.h"
#include "features/places/application/selected_place.h"
#include "features/places/presentation/desktop_joystick_speed_chips.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/format/fmt.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/status_pill.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("places");

QLabel* textLine(const ui::TextStyle& style, QWidget* parent) {
    auto* label = ui::textLabel(QString(), style, parent);
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* faceColumn(QWidget* face) {
    auto* column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    return column;
}

}  // namespace

// Every label and button starts without text. The closing retranslate supplies the words and ends
// in refresh, so it must come after all the widgets it touches exist.
PlaceCard::PlaceCard(const PlacesUses& uses, QWidget* parent) : ui::CardFrame(parent), uses_(uses) {
    setObjectName(QStringLiteral("placeCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(0);
    const ui::TextStyle grey = ui::AppTypography::caption();

    holdingFace_ = new QWidget(this);
    auto* holding = faceColumn(holdingFace_);
    pillRow_ = new QHBoxLayout;
    pillRow_->setSpacing(8);
    heldName_ = new ui::ElidedLabel(QString(), holdingFace_);
    heldName_->setObjectName(QStringLiteral("heldName"));
    heldName_->setFont(ui::AppTypography::subtitle().font());
    // The name takes all the spare width of the row; retranslate later puts the pill in front of
    // it.
    pillRow_->addWidget(heldName_, 1, Qt::AlignVCenter);
    holding->addLayout(pillRow_);
    heldPoint_ = textLine(ui::AppTypography::code(), holdingFace_);
    heldPoint_->setObjectName(QStringLiteral("heldPoint"));
    holding->addWidget(heldPoint_);
    holding->addSpacing(4);
    dragHint_ = textLine(grey, holdingFace_);
    holding->addWidget(dragHint_);
    chips_ = new DesktopJoystickSpeedChips(uses.desktopJoystickSpeed(), holdingFace_);
    holding->addWidget(chips_);
    holding->addSpacing(4);
    stop_ = new ui::AppButton(holdingFace_);
    stop_->setObjectName(QStringLiteral("stopHoldButton"));
    ui::AppTheme::styleButton(stop_, ui::ButtonKind::secondary);
    stop_->setIcon(ui::AppIcons::icon(ui::AppIcon::stop, 18, ui::AppColors::color(ui::AppColors::ink)));
    stop_->setIconSize(QSize(18, 18));
    holding->addWidget(stop_);
    outer->addWidget(holdingFace_);

    emptyHint_ = textLine(grey, this);
    emptyHint_->setObjectName(QStringLiteral("placeCardHint"));
    outer->addWidget(emptyHint_);

    selectedFace_ = new QWidget(this);
    auto* selected = faceColumn(selectedFace_);
    selectedName_ = new ClampedText(2, ui::AppTypography::subtitle(), selectedFace_);
    selectedName_->setObjectName(QStringLiteral("selectedName"));
    selected->addWidget(selectedName_);
    selectedPoint_ = textLine(ui::AppTypography::code(), selectedFace_);
    selectedPoint_->setObjectName(QStringLiteral("selectedPoint"));
    selected->addWidget(selectedPoint_);
    selected->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    save_ = new ui::AppButton(selectedFace_);
    save_->setObjectName(QStringLiteral("savePlaceButton"));
    ui::AppTheme::styleButton(save_, ui::ButtonKind::secondary);
    save_->setIcon(ui::AppIcons::icon(ui::AppIcon::starOutline, 18, ui::AppColors::color(ui::AppColors::ink)));
    save_->setIconSize(QSize(18, 18));
    buttons->addWidget(save_);
    hold_ = new ui::AppButton(selectedFace_);
    hold_->setObjectName(QStringLiteral("holdHereButton"));
    ui::AppTheme::styleButton(hold_, ui::ButtonKind::primary);
    hold_->setIcon(ui::AppIcons::icon(ui::AppIcon::myLocation, 18, ui::AppColors::color(ui::AppColors::white)));
    hold_->setIconSize(QSize(18, 18));
    buttons->addWidget(hold_, 1);
    selected->addLayout(buttons);
    readyHint_ = textLine(grey, selectedFace_);
    readyHint_->setObjectName(QStringLiteral("readyHint"));
    selected->addWidget(readyHint_);
    outer->addWidget(selectedFace_);

    connect(stop_, &QPushButton::clicked, this, [this] { guarded(kArea, this, uses_.desktopPlaceHold().stop()); });
    connect(save_, &QPushButton::clicked, this, [this] { guarded(kArea, this, save()); });
    connect(hold_, &QPushButton::clicked, this, [this] { guarded(kArea, this, holdHere()); });
    // These are the three sources refresh reads. A further source read there has to be added here,
    // or the card would show old values until something else changed.
    for (Notifier* source :
         std::initializer_list<Notifier*>{&uses.desktopPlaceHold(), &uses.selectedPlace(), &uses.activeDevice()}) {
        connect(source, &Notifier::changed, this, &PlaceCard::refresh);
    }
    // The card has just gone back from holding: say why.
    connect(&uses.desktopPlaceHold(), &DesktopPlaceHold::endedOnItsOwn, this, [this](const QString& message) {
        // Looked up when the signal arrives, so the message comes out in the language of that
        // moment.
        const AppLocalizations& l10n = AppLocalizations::current();
        if (SnackHost* snacks = SnackHost::of(this)) snacks->show(localizeMessage(l10n, appName(l10n), message));
    });
    retranslate();
}

void PlaceCard::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PlaceCard::retranslate() {
    // The pill keeps the text it was made with.
    if (pill_) {
        // The old pill is destroyed only once the event loop runs, so it is taken out of the row
        // and hidden now to keep two pills from showing together.
        pillRow_->removeWidget(pill_);
        pill_->hide();
        pill_->deleteLater();
    }
    ui::StatusPill::Options pill;
    pill.dot = true;
    pill.height = 24;
    pill_ = new ui::StatusPill(T(QStringLiteral("Holding"), QStringLiteral("ماندن در مکان")), ui::PillTone::accent,
                               pill, holdingFace_);
    pill_->setObjectName(QStringLiteral("holdingPill"));
    // Index 0 keeps the pill ahead of the name on each rebuild, where adding it would put it last.
    pillRow_->insertWidget(0, pill_, 0, Qt::AlignVCenter);
    dragHint_->setText(T(QStringLiteral("Drag the joystick on the map to move."),
                         QStringLiteral("برای حرکت، جوی‌استیک روی نقشه را بکشید.")));
    ui::followDirection(dragHint_);
    stop_->setText(T(QStringLiteral("Stop fake location"), QStringLiteral("توقف موقعیت ساختگی")));
    emptyHint_->setText(T(
        QStringLiteral("Search, or click the map to pick a place. Then Hold here: the phone sees that "
                       "location until you stop."),
        QStringLiteral(
            "جست‌وجو کنید، یا برای انتخاب مکان روی نقشه کلیک کنید. بعد «ماندن اینجا» "
            "را "
            "بزنید: گوشی تا وقتی متوقفش نکنید همان موقعیت را می‌بیند.")));
    ui::followDirection(emptyHint_);
    save_->setText(T(QStringLiteral("Save"), QStringLiteral("ذخیره")));
    hold_->setText(T(QStringLiteral("Hold here"), QStringLiteral("ماندن اینجا")));
    readyHint_->setText(
        T(QStringLiteral("Pick a ready phone above."), QStringLiteral("بالاتر یک گوشی آماده انتخاب کنید.")));
    ui::followDirection(readyHint_);
    refresh();
}

// Recomputes everything from the current state, so it can be called at any time and in any order
// of signals.
void PlaceCard::refresh() {
    const std::optional<PlaceHoldState>& held = uses_.desktopPlaceHold().state();
    const std::optional<SelectedPlaceState>& selection = uses_.selectedPlace().state();
    // A hold wins over a selection: with both present the holding face shows, and the selection
    // appears again once the hold ends, if it is still set.
    face_ = held ? Face::holding : selection ? Face::selected : Face::empty;
    holdingFace_->setVisible(face_ == Face::holding);
    emptyHint_->setVisible(face_ == Face::empty);
    selectedFace_->setVisible(face_ == Face::selected);
    if (held) {
        // The name comes from the saved place but the coordinates from the position last sent, so
        // the numbers follow the joystick while the name stays.
        heldName_->setText(ui::Fmt::name(held->place.name));
        heldPoint_->setText(ui::Fmt::latLng(held->point.lat, held->point.lng) + QStringLiteral(" · ") +
                            held->device.name);
        ui::followDirection(heldPoint_);
    } else if (selection) {
        selectedName_->setText(
            ui::Fmt::name(selection->name.value_or(T(QStringLiteral("Dropped pin"), QStringLiteral("پین روی نقشه")))));
        selectedPoint_->setText(ui::Fmt::latLng(selection->point.lat, selection->point.lng));
        ui::followDirection(selectedPoint_);
        const std::optional<Device>& active = uses_.activeDevice().value();
        const bool ready = active && active->state == DeviceState::ready;
        // The busy flag is part of the condition because a notifier may trigger a refresh in the
        // middle of a hold, which would otherwise enable the button again. The hint depends on the
        // phone alone, so it stays hidden while a hold is starting.
        hold_->setEnabled(ready && !busy_);
        readyHint_->setVisible(!ready);
    }
}

// Starts a hold of the selected place on the active phone. A failure returned as text is shown as
// a snack, while a throw leaves the coroutine for guarded to deal with.
QCoro::Task<void> PlaceCard::holdHere() {
    // Both are copied, not referenced, because the phone or the selection may change while the
    // hold is awaited.
    const std::optional<Device> device = uses_.activeDevice().value();
    const std::optional<SelectedPlaceState> selection = uses_.selectedPlace().state();
    // Checked again here although the button is disabled in these cases, as nothing else in this
    // method stops a second hold from starting or an empty optional from being read.
    if (busy_ || !device || device->state != DeviceState::ready || !selection) co_return;
    QPointer<PlaceCard> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = appName(l10n);
    // Set before the first wait and followed by a refresh, so the button is already disabled when
    // control returns to the event loop.
    busy_ = true;
    refresh();
    // Cleared however the hold ends, a throw included, while the card is still there.
    struct Idle {
        QPointer<PlaceCard> card;
        // Runs when the coroutine's locals are destroyed, after any failure snack has been shown.
        // The guarded pointer is null if the card was deleted meanwhile, and then there is nothing
        // to reset.
        ~Idle() {
            if (!card) return;
            card->busy_ = false;
            card->refresh();
        }
    } idle{self};
    auto holding = uses_.desktopPlaceHold().hold(*device, selection->point, selection->name);
    const std::optional<QString> failure = co_await std::move(holding);
    if (failure && snacks) snacks->show(localizeMessage(l10n, app, *failure));
}

// Saving takes two steps: the place is first recorded as used, and the record that comes back is
// then starred. The second step needs the first one's result, so they can't run side by side. If
// either throws, no success message is shown.
QCoro::Task<void> PlaceCard::save() {
    const std::optional<SelectedPlaceState> selection = uses_.selectedPlace().state();
    if (!selection) co_return;
    QPointer<SnackHost> snacks = SnackHost::of(this);
    // The language and the Places reference are taken before the first wait, so the card's members
    // are not needed after it.
    const bool fa = AppLocalizations::current().isFa();
    Places& places = uses_.places();
    auto recording = places.use(selection->point, selection->name);
    const route_core::Place used = co_await std::move(recording);
    auto starring = places.setFavorite(used, true);
    const route_core::Place stored = co_await std::move(starring);
    // Uses the stored record's name, since the selection may have had none.
    if (snacks) snacks->show(fa ? stored.name + QStringLiteral(" ذخیره شد") : QStringLiteral("Saved ") + stored.name);
}

}  // namespace vepra
