/*
 * Lays out the left panel's scrolling column: the stops, the travel mode, the route button and the
 * result. Controls send the user's choices to the controller, and each change it announces comes
 * back through refresh, which brings the widgets in line with the state. The pickup row and the
 * button that adds it take turns in one slot, so the order of the column never changes. An event
 * filter keeps the column tall enough for its wrapped texts and scrolls a newly shown save button
 * into view.
 */
#include "features/directions/presentation/directions_form.h"

#include "features/common/application/detached_task.h"
#include "features/directions/application/directions_controller.h"
#include "features/directions/presentation/add_pickup_button.h"
#include "features/directions/presentation/directions_result.h"
#include "features/directions/presentation/directions_texts.h"
#include "features/directions/presentation/pickup_stop.h"
#include "features/directions/presentation/stop_field.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/guarded.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/app_typography.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("directions");

}  // namespace

DirectionsForm::DirectionsForm(const DirectionsUses& uses, DirectionsController& controller, QWidget* parent)
    : QScrollArea(parent), uses_(uses), controller_(controller) {
    setObjectName(QStringLiteral("directionsForm"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("directionsFormContent"));
    // The selectors name the two objects, so the white background is not inherited by the controls
    // inside.
    setStyleSheet(QStringLiteral("QScrollArea#directionsForm, QWidget#directionsFormContent { background: white; }"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(0);

    start_ = new StopField(uses, controller, DirectionsEnd::start, content);
    column_->addWidget(start_);
    pickupSlot_ = new QWidget(content);
    pickupLayout_ = new QVBoxLayout(pickupSlot_);
    pickupLayout_->setContentsMargins(0, 0, 0, 0);
    pickupLayout_->setSpacing(0);
    column_->addWidget(pickupSlot_);
    destination_ = new StopField(uses, controller, DirectionsEnd::destination, content);
    column_->addWidget(destination_);
    column_->addSpacing(8);
    hint_ = ui::textLabel(QString(), ui::AppTypography::caption(), content);
    hint_->setObjectName(QStringLiteral("directionsHint"));
    hint_->setWordWrap(true);
    column_->addWidget(hint_);
    column_->addSpacing(16);
    modeLabel_ = new ui::SectionLabel(QString(), content);
    column_->addWidget(modeLabel_);
    column_->addSpacing(6);
    // Must run at this point of the column: the first call appends the control under its label,
    // and later calls put the new one in the same place.
    buildModes();
    column_->addSpacing(16);
    getRoute_ = new ui::AppButton(content);
    getRoute_->setObjectName(QStringLiteral("directionsGetRoute"));
    ui::AppTheme::styleButton(getRoute_, ui::ButtonKind::primary);
    getRoute_->setIconSize(QSize(18, 18));
    busy_ = new BusySpinner(16, getRoute_);
    busy_->hide();
    connect(getRoute_, &QPushButton::clicked, this, [this] {
        // A click during a running request starts no second one, whatever the button's look at
        // that moment.
        if (controller_.state().busy) return;
        guarded(kArea, this, controller_.getRoute());
    });
    column_->addWidget(getRoute_);
    column_->addSpacing(16);
    result_ = new DirectionsResult(uses, controller, content);
    // A new route's name and "Save route" come into view, once the column has room for them.
    content->installEventFilter(this);
    // The button has no final place yet, so this only notes the wish to scroll; the event filter
    // acts on it later. Installing the filter again on the same button does not double it, as Qt
    // keeps one entry per filter object.
    connect(result_, &DirectionsResult::saveFormShown, this, [this] {
        revealing_ = true;
        if (QPushButton* save = result_->saveButton()) save->installEventFilter(this);
    });
    column_->addWidget(result_);
    column_->addStretch(1);
    // From here on widget() gives the content, which the event filter compares against and which
    // the scroll area now owns.
    setWidget(content);

    connect(&controller, &Notifier::changed, this, &DirectionsForm::refresh);
    refresh();
}

void DirectionsForm::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // The modes come first because refresh then disables the new control if a request is
        // running; the other way round it would stay enabled.
        buildModes();
        refresh();
    }
}

// Makes the control anew, since its title and segments are given in the constructor, and takes the
// selection from the state so that a change of language keeps it. The segment values are the
// enum's numbers, which the handler below casts back.
void DirectionsForm::buildModes() {
    const QString title = T(QStringLiteral("Travel by"), QStringLiteral("وسیله‌ی سفر"));
    modeLabel_->setLabel(title);
    std::vector<ui::Segment> segments = {
        {static_cast<int>(route_core::TravelMode::car), T(QStringLiteral("Car"), QStringLiteral("خودرو"))},
        {static_cast<int>(route_core::TravelMode::bike), T(QStringLiteral("Bike"), QStringLiteral("دوچرخه"))},
        {static_cast<int>(route_core::TravelMode::foot), T(QStringLiteral("Walk"), QStringLiteral("پیاده"))},
    };
    // On the first call the scroll area has no widget yet, so the label's parent, the same content
    // widget, serves as the parent.
    auto* next = new ui::SegmentedControl(title, std::move(segments), static_cast<int>(controller_.state().mode),
                                          widget() ? widget() : modeLabel_->parentWidget());
    next->setObjectName(QStringLiteral("directionsMode"));
    next->setReportArea(kArea);
    if (mode_) {
        column_->replaceWidget(mode_, next);
        mode_->hide();
        mode_->deleteLater();
    } else {
        column_->addWidget(next);
    }
    mode_ = next;
    connect(mode_, &ui::SegmentedControl::chosen, this, [this](const QVariant& value) {
        guarded(kArea, this, [&] { controller_.setMode(static_cast<route_core::TravelMode>(value.toInt())); });
    });
}

bool DirectionsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // As tall as the column's wrapped texts need at the view's width, so it scrolls rather
        // than squeezing its last items out of the view.
        QLayout* layout = widget()->layout();
        // Wrapped texts grow taller as the view gets narrower. In a view 340 wide the margins of
        // 20 leave them 300, and less once a scroll bar takes its share.
        const int needed = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(viewport()->width())
                                                                 : widget()->minimumSizeHint().height();
        // Set only on a difference, because a new minimum height can itself ask for another layout
        // and the two would keep calling each other.
        if (widget()->minimumHeight() != needed) widget()->setMinimumHeight(needed);
    }
    // Once the button has its place and the view has taken the column's new height into its
    // scroll range.
    const bool placed = result_ && watched == result_->saveButton() && event->type() == QEvent::Move;
    const bool grown = watched == widget() && event->type() == QEvent::Resize;
    // Queued because the scroll area takes the content's new size into its scroll range in its own
    // filter, called below; scrolling right now would stop at the old end.
    if (revealing_ && (placed || grown))
        QMetaObject::invokeMethod(
            this, [this] { revealSave(); }, Qt::QueuedConnection);
    return QScrollArea::eventFilter(watched, event);
}

void DirectionsForm::revealSave() {
    QPushButton* save = result_ ? result_->saveButton() : nullptr;
    if (!save) return;
    // Keeps 20 pixels free above or below the button, as much as the column's own margin.
    ensureWidgetVisible(save, 0, 20);
    // Done once the button stands inside the view.
    const QRect at(save->mapTo(viewport(), QPoint(0, 0)), save->size());
    // If part of the button is still outside, as with one from 380 to 416 in a view 400 high, the
    // wish stays and the next move or resize tries again.
    if (viewport()->rect().contains(at)) revealing_ = false;
}

// Runs on each announced change, so the slot is rebuilt only when withPickup and the widget in it
// disagree. Afterwards exactly one of pickup_ and addPickup_ is set.
void DirectionsForm::refresh() {
    const DirectionsState& s = controller_.state();
    if (s.withPickup && !pickup_) {
        if (addPickup_) {
            addPickup_->hide();
            // The click that led here may still be running inside this button, so it must not be
            // deleted on the spot.
            addPickup_->deleteLater();
            addPickup_ = nullptr;
        }
        // The pickup row needs space to both stop fields; the add button goes without it.
        pickupLayout_->setContentsMargins(0, 16, 0, 16);
        pickup_ = new PickupStop(uses_, controller_, pickupSlot_);
        pickupLayout_->addWidget(pickup_);
    } else if (!s.withPickup && !addPickup_) {
        if (pickup_) {
            pickup_->hide();
            pickup_->deleteLater();
            pickup_ = nullptr;
        }
        pickupLayout_->setContentsMargins(0, 0, 0, 0);
        addPickup_ = new AddPickupButton(controller_, pickupSlot_);
        // The alignment keeps the button at its own width, on the left in a left-to-right layout
        // and on the right in a right-to-left one.
        pickupLayout_->addWidget(addPickup_, 0, Qt::AlignLeading);
    }
    hint_->setText(pickingHint(s.picking));
    mode_->setSelected(static_cast<int>(s.mode));
    mode_->setEnabled(!s.busy);
    // Start and destination are enough; a pickup row that is open but empty does not hold the
    // button back.
    getRoute_->setEnabled(s.start && s.destination && !s.busy);
    if (s.busy) {
        // The spinner stands where the icon was.
        QPixmap blank(18, 18);
        blank.fill(Qt::transparent);
        getRoute_->setIcon(QIcon(blank));
        const QString text = T(QStringLiteral("Finding a road…"), QStringLiteral("در حال پیدا کردن راه…"));
        getRoute_->setText(text);
        // Half of the 16 pixel spinner is 8, and the added 1 makes up for QRect rounding the
        // centre of an even size down. An icon from x 10 to 27 has centre 18, so the spinner
        // starts at 11 and ends at 26, one pixel free on both sides.
        busy_->move(getRoute_->iconRect().center() - QPoint(8, 8) + QPoint(1, 1));
        busy_->show();
    } else {
        busy_->hide();
        getRoute_->setIcon(ui::AppIcons::icon(ui::AppIcon::directions, 18, QColor(ui::AppColors::white)));
        getRoute_->setText(T(QStringLiteral("Get route"), QStringLiteral("گرفتن مسیر")));
    }
}

}  // namespace vepra
