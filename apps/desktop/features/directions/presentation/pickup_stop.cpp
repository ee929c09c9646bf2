/*
 * Combines the pickup's stop field with a choice of waiting times. The wait itself lives in the
 * controller's state: a chosen segment is sent there, and refresh() copies the state back into the
 * control. build() makes the control anew on each language change, then calls refresh().
 */
#include "features/directions/presentation/pickup_stop.h"

#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/stop_field.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/l10n/ui_l10n_format.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/segmented_control.h"

#include <QEvent>
#include <QVBoxLayout>

namespace vepra {
namespace {

// In seconds, in the order shown. Zero gets the words "No wait" and the others a formatted
// duration.
constexpr int kWaits[] = {0, 60, 120, 300};

}  // namespace

PickupStop::PickupStop(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("pickupStop"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    field_ = new StopField(uses, controller, DirectionsEnd::pickup, this);
    column->addWidget(field_);
    column->addSpacing(12);
    label_ = new ui::SectionLabel(QString(), this);
    column->addWidget(label_);
    column->addSpacing(6);
    // Needs the layout and the section label in place, and must run before refresh() can, since
    // that uses wait_ without a check.
    build();
    connect(&controller, &Notifier::changed, this, &PickupStop::refresh);
}

void PickupStop::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) build();
}

void PickupStop::build() {
    const QString title = T(QStringLiteral("Wait at pickup"), QStringLiteral("انتظار برای مسافر"));
    label_->setLabel(title);
    std::vector<ui::Segment> segments;
    for (int seconds : kWaits) {
        segments.push_back(
            {seconds, seconds == 0 ? T(QStringLiteral("No wait"), QStringLiteral("بدون انتظار"))
                                   : ui::duration(ui::UiLocalizations::current(), std::chrono::seconds(seconds))});
    }
    // Whole seconds to match the segment values; a fraction is cut off, so 60.9 s selects 60.
    const int selected =
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(controller_.state().pickupWait).count());
    auto* next = new ui::SegmentedControl(title, std::move(segments), selected, this);
    next->setObjectName(QStringLiteral("pickupWait"));
    next->setReportArea(QStringLiteral("directions"));
    if (wait_) {
        // Puts the new control exactly where the old one was. The old one is hidden at once, as
        // its deletion waits for the event loop.
        layout()->replaceWidget(wait_, next);
        wait_->hide();
        wait_->deleteLater();
    } else {
        layout()->addWidget(next);
    }
    wait_ = next;
    // Connected for each new control, since the old connection ends with the old control. The
    // value is the segment's seconds, so 120 sets a wait of two minutes.
    connect(wait_, &ui::SegmentedControl::chosen, this, [this](const QVariant& value) {
        guarded(QStringLiteral("directions"), this,
                [&] { controller_.setPickupWait(std::chrono::seconds(value.toInt())); });
    });
    refresh();
}

void PickupStop::refresh() {
    const DirectionsState& s = controller_.state();
    wait_->setSelected(static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(s.pickupWait).count()));
    // The wait can't be changed while the controller is busy.
    wait_->setEnabled(!s.busy);
}

}  // namespace vepra
