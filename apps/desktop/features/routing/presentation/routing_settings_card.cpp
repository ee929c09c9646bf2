/*
 * Redraws the whole card from one place: refresh() derives RoutingCardFlags from the stored
 * settings, the pick and the field's text, then sets the labels, field, eye, button and status
 * from them. Typing, the eye, a pick, a language change, a change of the stored settings and both
 * ends of a save lead there. Picking only changes what the card shows; save() is what hands the
 * service and text to RoutingKey, whose change signal brings the new settings back. Code that sets
 * the field's text blocks its signals first, as textChanged would start refresh() again.
 */
#include "features/routing/presentation/routing_settings_card.h"

#include "features/routing/application/routing_providers.h"
#include "foundation/core/errors.h"
#include "foundation/events/app_errors.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/routing/routing_service_picker.h"
#include "ui/routing/routing_service_text.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace vepra {
namespace {

using route_core::RoutingService;

const QString kArea = QStringLiteral("routing");
constexpr const char* kGraphHopperSite = "graphhopper.com";

// The kit's text wins when it has one. The fallback speaks of GraphHopper whatever the service, so
// a new service needs its own text in the kit.
QString helpText(RoutingService service) {
    if (auto kit = ui::routingHelp(ui::UiLocalizations::current(), service)) return *kit;
    const QString site = QString::fromLatin1(kGraphHopperSite);
    return T(
        QStringLiteral("Directions and live reroutes use GraphHopper with your own key. Free for personal use; "
                       "teams need a paid plan at ") +
            site + QLatin1Char('.'),
        QStringLiteral(
            "مسیریابی و تغییر مسیر در حین پخش با GraphHopper و کلید خودتان کار می‌کند. برای استفاده‌ی "
            "شخصی رایگان است؛ تیم‌ها در ") +
            site + QStringLiteral(" به طرح پولی نیاز دارند."));
}

// A new text keeps the label's paragraph in the page's direction.
void setLabelText(QLabel* label, const QString& text) {
    // refresh() comes here on each keystroke, so an unchanged text leaves the label and its layout
    // alone.
    if (ui::plainText(label) == text) return;
    label->setText(text);
    ui::followDirection(label);
}

QString fieldLabelText(RoutingService service) {
    if (auto kit = ui::routingFieldLabel(ui::UiLocalizations::current(), service)) return *kit;
    return T(QStringLiteral("GraphHopper API key"), QStringLiteral("کلید API سرویس GraphHopper"));
}

}  // namespace

// The card keeps a reference to the notifier, not a share in it, so the notifier must outlive the
// card.
RoutingSettingsCard::RoutingSettingsCard(const RoutingUses& uses, QWidget* parent)
    : ui::CardFrame(parent), key_(uses.routingKey()) {
    setObjectName(QStringLiteral("routingSettingsCard"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);

    title_ = new ui::SectionLabel(QString(), this);
    column_->addWidget(title_);
    help_ = ui::textLabel(QString(), ui::AppTypography::caption(), this);
    help_->setObjectName(QStringLiteral("routingHelp"));
    help_->setWordWrap(true);
    column_->addWidget(help_);
    // The picker (index 2) is made in rebuildPicker.

    auto* fieldBox = new QVBoxLayout;
    fieldBox->setSpacing(4);
    fieldLabel_ = ui::textLabel(QString(), ui::AppTypography::caption().withSize(12), this);
    fieldLabel_->setObjectName(QStringLiteral("routingFieldLabel"));
    fieldBox->addWidget(fieldLabel_);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("routingField"));
    ui::AppTheme::styleInput(field_);
    // Keys and addresses read left to right in any language.
    field_->setLayoutDirection(Qt::LeftToRight);
    field_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field_->setFont(ui::AppTypography::code().font());
    field_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    // The card owns the action; the field only shows it at its end.
    eye_ = new QAction(this);
    eye_->setObjectName(QStringLiteral("routingEye"));
    field_->addAction(eye_, QLineEdit::TrailingPosition);
    fieldBox->addWidget(field_);
    column_->addLayout(fieldBox);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    save_ = new QPushButton(this);
    save_->setObjectName(QStringLiteral("routingSave"));
    ui::AppTheme::styleButton(save_, ui::ButtonKind::primary);
    row->addWidget(save_);
    statusIcon_ = new QLabel(this);
    statusIcon_->setObjectName(QStringLiteral("routingStatusIcon"));
    statusIcon_->setFixedSize(18, 18);
    row->addWidget(statusIcon_);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("routingStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    row->addWidget(status_, 1);
    column_->addLayout(row);

    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Enter saves whatever the button shows.
    connect(field_, &QLineEdit::returnPressed, this, [this] { guarded(kArea, this, save()); });
    connect(save_, &QPushButton::clicked, this, [this] { guarded(kArea, this, save()); });
    connect(eye_, &QAction::triggered, this, [this] {
        shown_ = !shown_;
        refresh();
    });
    // With the card as context, the connection goes away with it while the notifier lives on.
    connect(&key_, &Notifier::changed, this,
            [this] { guarded(QStringLiteral("routing"), nullptr, [this] { refresh(); }); });
    // The labels were made empty and the picker not at all; this fills in both. It comes last
    // because refresh() touches all the widgets made above.
    retranslate();
}

const route_core::RoutingSettings* RoutingSettingsCard::settings() const { return key_.state().valueOrNull(); }

RoutingCardFlags RoutingSettingsCard::flags() const { return routingCardFlags(settings(), picked_, field_->text()); }

void RoutingSettingsCard::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

// Clearing pickerShows_ asks for a new picker: both early returns in rebuildPicker() need it set.
void RoutingSettingsCard::retranslate() {
    title_->setLabel(T(QStringLiteral("Routing"), QStringLiteral("مسیریابی")));
    // The kit's picker takes its texts when made.
    pickerShows_.reset();
    refresh();
}

// Does the least that is needed: nothing when the picker already shows the chosen service, a new
// selection when only the service changed, and a new widget on the first call or after a language
// change.
void RoutingSettingsCard::rebuildPicker() {
    const RoutingService chosen = flags().chosen;
    if (picker_ && pickerShows_ == chosen) return;
    if (picker_ && pickerShows_) {
        // Same texts, another selection: the chips follow without being made again.
        for (size_t i = 0; i < picker_->chips().size(); ++i) {
            // Chips and services are matched by index, so the picker's chips must keep the order
            // of kAllRoutingServices, the list it is made from.
            picker_->chips()[i]->setSelected(route_core::kAllRoutingServices[i] == chosen);
        }
        pickerShows_ = chosen;
        return;
    }
    auto* next = new ui::RoutingServicePicker(
        chosen,
        std::vector<RoutingService>(route_core::kAllRoutingServices.begin(), route_core::kAllRoutingServices.end()),
        this);
    next->setObjectName(QStringLiteral("routingPicker"));
    next->setReportArea(kArea);
    connect(next, &ui::RoutingServicePicker::picked, this, [this](RoutingService service) {
        guarded(QStringLiteral("routing"), nullptr, [this, service] { pick(service); });
    });
    if (picker_) {
        column_->replaceWidget(picker_, next);
        // Later: the picker being replaced may be the one whose tap is being handled.
        picker_->hide();
        picker_->deleteLater();
    } else {
        // On the first call the layout holds title 0, help 1, field box 2 and button row 3;
        // inserting at 2 puts the picker under the help text and moves the field box to 3.
        column_->insertWidget(2, next);
    }
    picker_ = next;
    pickerShows_ = chosen;
}

void RoutingSettingsCard::refresh() {
    const route_core::RoutingSettings* current = settings();
    if (!loaded_ && current) {
        // Once in the card's life: later changes of the settings never overwrite typing.
        loaded_ = true;
        // Without the blocker, setText would enter refresh() again from inside itself.
        const QSignalBlocker quiet(field_);
        // Only the stored value is read from these flags, so the field text passed in does not
        // matter. picked_ does: a pick made while the settings were loading gets its own service's
        // value here.
        field_->setText(routingCardFlags(current, picked_, QString()).stored.value_or(QString()));
    }
    // Taken after the field is filled: edited compares the field with the stored value, and flags
    // read earlier would show a freshly loaded key as an edit.
    const RoutingCardFlags f = flags();
    rebuildPicker();
    setLabelText(help_, helpText(f.chosen));
    setLabelText(fieldLabel_, fieldLabelText(f.chosen));

    const bool key = routingTakesKey(f.chosen);
    // shown_ counts only for keys, so an OSRM address is readable even while shown_ is false. It
    // also outlasts a pick: a key revealed for one service stays revealed for the next.
    const bool obscured = key && !shown_;
    field_->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    // Built from scratch each time, so the hints for hidden text go away once the key is shown.
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (obscured) hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText;
    field_->setInputMethodHints(hints);
    eye_->setVisible(key);
    const QRgb eyeColor = ui::AppColors::secondary;
    eye_->setIcon(
        ui::AppIcons::icon(shown_ ? ui::AppIcon::visibilityOff : ui::AppIcon::visibility, 20, QColor(eyeColor)));
    eye_->setToolTip(shown_ ? T(QStringLiteral("Hide key"), QStringLiteral("پنهان کردن کلید"))
                            : T(QStringLiteral("Show key"), QStringLiteral("نمایش کلید")));

    save_->setText(routingSaveText(f));
    save_->setEnabled(routingSaveEnabled(f, saving_));

    const RoutingCardStatus status = routingCardStatus(f);
    setLabelText(status_, routingStatusText(status, f.chosen));
    const bool inUse = status == RoutingCardStatus::inUse;
    // A hidden icon takes no room in the row, so the status text moves up to the button.
    statusIcon_->setVisible(inUse);
    if (inUse) {
        statusIcon_->setPixmap(
            ui::AppIcons::pixmap(ui::AppIcon::check, 18, QColor(ui::AppColors::success), devicePixelRatioF()));
    }
    ui::applyTextStyle(
        status_, ui::AppTypography::caption().withColor(inUse ? ui::AppColors::success : ui::AppColors::secondary));
}

// Replaces the field even when it holds unsaved typing: with half a GraphHopper key typed, picking
// OSRM with no stored address leaves the field empty. picked_ is set before refresh(), which reads
// it through flags().
void RoutingSettingsCard::pick(RoutingService service) {
    picked_ = service;
    const route_core::RoutingSettings* current = settings();
    const std::optional<QString> stored = current ? storedRoutingValue(*current, service) : std::nullopt;
    const QSignalBlocker quiet(field_);
    field_->setText(stored.value_or(QString()));
    refresh();
}

// The service and text are copied before the first suspension, so a pick or typing during the save
// does not change what is written. The card may be destroyed while the save waits, hence the
// QPointers.
QCoro::Task<void> RoutingSettingsCard::save() {
    QPointer<RoutingSettingsCard> self(this);
    QPointer<SnackHost> snacks = SnackHost::of(this);
    const RoutingService chosen = flags().chosen;
    const QString typed = field_->text();
    saving_ = true;
    refresh();
    // Every way out clears the flag, a failure that passes on too.
    auto clear = qScopeGuard([self] {
        // The guard may run after the card is gone, so it goes through self and never through
        // this.
        if (!self) return;
        self->saving_ = false;
        self->refresh();
    });
    try {
        auto saving = key_.save(chosen, typed);
        co_await std::move(saving);
    } catch (const foundation::Exception& e) {
        foundation::reportCurrent(kArea);
        // The card and the snack host can each disappear during the wait. Exceptions of other
        // types are not caught here and pass to the guarded() call that started the save.
        if (self && snacks) {
            snacks->show(T(QStringLiteral("Could not save the key: "), QStringLiteral("کلید ذخیره نشد: ")) +
                         e.toString());
        }
    }
}

}  // namespace vepra
