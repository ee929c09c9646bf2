/*
 * Lays out one chip per preset speed and ties them to a shared speed notifier. A tap writes the
 * preset's number to speed_, and the selection is then redrawn by refresh when speed_ reports a
 * change, so a speed set elsewhere shows here too. Chip i stands for preset i, which holds because
 * build walks presets() in order and refresh pairs the two lists by index.
 */
#include "features/places/presentation/desktop_joystick_speed_chips.h"

#include "features/places/application/desktop_joystick_speed.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/format/fmt.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/flow_layout.h"

#include <QEvent>

namespace vepra {

const std::vector<DesktopJoystickSpeedChips::Preset>& DesktopJoystickSpeedChips::presets() {
    static const std::vector<Preset> all = {{"Walk", "پیاده", 5}, {"Bike", "دوچرخه", 15}, {"Car", "خودرو", 50}};
    return all;
}

DesktopJoystickSpeedChips::DesktopJoystickSpeedChips(DesktopJoystickSpeed& speed, QWidget* parent)
    : QWidget(parent), speed_(speed) {
    setObjectName(QStringLiteral("joystickSpeedChips"));
    flow_ = new ui::FlowLayout(6, 6, this);
    flow_->setContentsMargins(0, 0, 0, 0);
    connect(&speed_, &Notifier::changed, this, &DesktopJoystickSpeedChips::refresh);
    build();
}

void DesktopJoystickSpeedChips::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A chip keeps the texts it was made with.
    if (event->type() == QEvent::LanguageChange) build();
}

void DesktopJoystickSpeedChips::build() {
    // Also runs on a language change. Deletion waits for the event loop, so each old chip leaves
    // the layout and is hidden at once, or it would show beside its replacement.
    for (ui::AppChip* chip : chips_) {
        flow_->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    chips_.clear();
    for (const Preset& preset : presets()) {
        ui::AppChip::Options options;
        options.value = ui::Fmt::speed(preset.kmh);
        options.reportArea = QStringLiteral("places");
        auto* chip = new ui::AppChip(T(QString::fromUtf8(preset.en), QString::fromUtf8(preset.fa)), options, this);
        chip->setObjectName(QStringLiteral("joystickSpeed_") + QString::fromLatin1(preset.en));
        const double kmh = preset.kmh;
        connect(chip, &ui::AppChip::tapped, this,
                [this, kmh] { guarded(QStringLiteral("places"), this, [&] { speed_.set(kmh); }); });
        flow_->addWidget(chip);
        chips_.push_back(chip);
    }
    refresh();
}

// The match is exact: a state of 15 selects the second chip alone, and 20 would select none.
void DesktopJoystickSpeedChips::refresh() {
    const auto& all = presets();
    for (std::size_t i = 0; i < chips_.size() && i < all.size(); ++i)
        chips_[i]->setSelected(speed_.state() == all[i].kmh);
}

}  // namespace vepra
