/*
 * Builds the card that shows the active route and what is needed to play it, and keeps it in step
 * with the application state. When a state object signals a change, refresh() reads the states
 * again and pushes values down into the child widgets. Picks and taps go the other way, into the
 * state objects, and their handlers do not update the display themselves. Progress ticks take a
 * shorter path through refreshLive(). Whether a run is running decides if the device, speed and
 * repeat can be changed. The child widgets must exist before the first refresh, so the constructor
 * ends with it.
 */
#include "features/routes/presentation/player_panel.h"

#include "features/detour/presentation/panel_detour.h"
#include "features/devices/application/devices.h"
#include "features/devices/application/selected_device.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/edit_route_button.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/active_route.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routes/presentation/export_menu_button.h"
#include "features/routes/presentation/panel_controls.h"
#include "l10n/app_labels.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/guarded.h"
#include "shell/frame/picker_field.h"
#include "ui/format/fmt.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/readout_grid.h"
#include "ui/widgets/route_progress.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/segmented_control.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kSettings = QStringLiteral("player_settings");

QString repeatText(route_core::PlaybackRepeat repeat) {
    switch (repeat) {
        case route_core::PlaybackRepeat::once: return T(QStringLiteral("Once"), QStringLiteral("یک بار"));
        case route_core::PlaybackRepeat::loop: return T(QStringLiteral("Loop"), QStringLiteral("تکرار پیاپی"));
        case route_core::PlaybackRepeat::pingPong: return T(QStringLiteral("Ping-pong"), QStringLiteral("رفت و برگشت"));
    }
    // Reached only by a value outside the three enumerators. With no default in the switch, a
    // compiler can warn when a new mode has no text here.
    return QString();
}

}  // namespace

// build() fills column_, so the layout has to be ready first. Its margins and spacing outlast the
// later rebuilds, which replace only its items.
PanelSettings::PanelSettings(DesktopPlayerSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("panelSettings"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    build();
}

void PanelSettings::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The chips and segments carry their texts from when they were made.
    if (event->type() == QEvent::LanguageChange) build();
}

// Empties the column and makes every child anew, both at construction and on a language change. A
// pointer taken from speedChips() or repeatControl() therefore holds only until the next language
// change.
void PanelSettings::build() {
    // takeAt() hands over the layout item but not its widget, so both are disposed of here.
    // Spacing items have no widget. deleteLater() leaves the old widgets alive until the event
    // loop runs again.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // The old chips are children of the old chipRow_ and die with it, so their pointers must go
    // before new ones are added.
    chips_.clear();
    speedLabel_ = new ui::SectionLabel(T(QStringLiteral("Speed"), QStringLiteral("سرعت")), this);
    column_->addWidget(speedLabel_);
    chipRow_ = new QWidget(this);
    auto* flow = new ui::FlowLayout(8, 8, chipRow_);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const route_core::SpeedProfile& preset : route_core::SpeedProfile::presets()) {
        ui::AppChip::Options options;
        options.value = ui::Fmt::speed(preset.kmh);
        options.reportArea = kSettings;
        auto* chip = new ui::AppChip(AppLabels::speedLabel(AppLocalizations::current(), preset), options, chipRow_);
        chip->setObjectName(QStringLiteral("speedChip_") + preset.label);
        // The handler keeps its own copy of the preset, so it does not depend on the loop
        // variable. enabled_ is read at the moment of the tap, not when the chip is made.
        connect(chip, &ui::AppChip::tapped, this, [this, preset] {
            guarded(kSettings, this, [&] {
                if (enabled_) settings_.setSpeed(preset);
            });
        });
        flow->addWidget(chip);
        chips_.push_back(chip);
    }
    column_->addWidget(chipRow_);
    column_->addSpacing(8);
    repeatLabel_ = new ui::SectionLabel(T(QStringLiteral("Repeat"), QStringLiteral("تکرار")), this);
    column_->addWidget(repeatLabel_);
    std::vector<ui::Segment> segments;
    // Each mode travels as an int inside a QVariant: the segments are made with it, the handler
    // below casts it back, and refresh() selects by it. All three places must use the same
    // conversion.
    for (auto repeat :
         {route_core::PlaybackRepeat::once, route_core::PlaybackRepeat::loop, route_core::PlaybackRepeat::pingPong}) {
        segments.push_back(ui::Segment{QVariant::fromValue(static_cast<int>(repeat)), repeatText(repeat)});
    }
    repeat_ = new ui::SegmentedControl(T(QStringLiteral("Repeat"), QStringLiteral("تکرار")), std::move(segments),
                                       QVariant::fromValue(static_cast<int>(settings_.state().repeat)), this);
    repeat_->setObjectName(QStringLiteral("repeatControl"));
    repeat_->setReportArea(kSettings);
    connect(repeat_, &ui::SegmentedControl::chosen, this, [this](const QVariant& value) {
        guarded(kSettings, this, [&] {
            if (enabled_) settings_.setRepeat(static_cast<route_core::PlaybackRepeat>(value.toInt()));
        });
    });
    column_->addWidget(repeat_);
    // New widgets know nothing of enabled_. Without this, a language change during a run would
    // leave the fresh chips and segments enabled.
    refresh();
}

void PanelSettings::setSettingsEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    refresh();
}

// Copies the current speed, repeat mode and enabled_ into the widgets. It changes no setting, so
// it can be called as often as needed.
void PanelSettings::refresh() {
    const DesktopSettings& current = settings_.state();
    const auto& presets = route_core::SpeedProfile::presets();
    // Chip i stands for preset i because build() adds the chips in the order of presets(). The
    // double bound stops at the shorter of the two lists.
    for (std::size_t i = 0; i < chips_.size() && i < presets.size(); ++i) {
        // A custom speed, even one equal to a preset's, selects no chip.
        chips_[i]->setSelected(current.speed == presets[i]);
        chips_[i]->setEnabled(enabled_);
    }
    repeat_->setSelected(QVariant::fromValue(static_cast<int>(current.repeat)));
    repeat_->setEnabled(enabled_);
}

// Starts hidden with zero values; setState() shows it once there is something to report.
PanelLive::PanelLive(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("panelLive"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    progress_ = new ui::RouteProgress(0, 0, foundation::Micros{0}, foundation::Micros{0}, this);
    readout_ = new ui::ReadoutGrid({}, this);
    column->addWidget(progress_);
    column->addWidget(readout_);
    hide();
}

// Gives a value only when both the timeline and the sample exist, which setState() relies on when
// it dereferences the sample. The remaining time is clamped: with a cycle of 10 and 4 elapsed, 6
// is left; with 12 elapsed, 0 is left and not -2.
std::optional<PanelLive::Progress> PanelLive::progressOf(const DesktopPlaybackState& state) {
    if (!state.timeline || !state.sample()) return std::nullopt;
    Progress p;
    p.doneMeters = state.doneMeters();
    p.totalMeters = state.timeline->cycleDistanceMeters();
    p.elapsed = state.cycleElapsed();
    p.left = std::max(foundation::Micros{0}, state.timeline->cycleDuration() - p.elapsed);
    return p;
}

void PanelLive::setState(const DesktopPlaybackState& state) {
    const std::optional<Progress> p = progressOf(state);
    // Visibility is set before the early return, so losing the timeline or the sample hides the
    // old figures. They are not cleared, only replaced by the next state that has progress.
    setVisible(p.has_value());
    if (!p) return;
    progress_->setProgress(p->doneMeters, p->totalMeters, p->elapsed, p->left);
    const route_core::TimelineSample sample = *state.sample();
    readout_->setCells({
        {T(QStringLiteral("Latitude"), QStringLiteral("عرض جغرافیایی")), ui::Fmt::coord(sample.lat), false},
        {T(QStringLiteral("Longitude"), QStringLiteral("طول جغرافیایی")), ui::Fmt::coord(sample.lng), false},
        {T(QStringLiteral("Bearing"), QStringLiteral("جهت")), ui::Fmt::bearing(sample.bearing), false},
    });
}

// Lays out the sections from top to bottom, then connects the state objects. The handlers read the
// member uses_, so the caller's Uses need not outlive the constructor.
PlayerPanel::PlayerPanel(const Uses& uses, QWidget* parent)
    : ui::CardFrame(parent), uses_(uses), editor_(uses.routeEditor()) {
    setObjectName(QStringLiteral("playerPanel"));
    auto* outer = new QVBoxLayout(this);
    // The scroll bar stands inside the card, clear of its border and of its rounded corners
    // (radius 16), on whichever side it stands; the content keeps its 16 px inset from the
    // card's edge.
    constexpr int kCornerClear = 16;
    constexpr int kSideClear = 4;
    outer->setContentsMargins(kSideClear, kCornerClear, kSideClear, kCornerClear);
    auto* scroll = new ui::ScrollBody(this);
    scroll_ = scroll;
    QWidget* content = scroll->content();
    auto* column = new QVBoxLayout(content);
    // The two insets add up to 16 on each side: 4 + 12 horizontally and 16 + 0 vertically.
    column->setContentsMargins(16 - kSideClear, 16 - kCornerClear, 16 - kSideClear, 16 - kCornerClear);
    column->setSpacing(0);

    titleBlock_ = new QWidget(content);
    auto* titleColumn = new QVBoxLayout(titleBlock_);
    // The gap below the title is the block's own margin, so it disappears with the block when no
    // route is active.
    titleColumn->setContentsMargins(0, 0, 0, 16);
    titleColumn->setSpacing(2);
    titleRow_ = new QWidget(titleBlock_);
    auto* row = new QHBoxLayout(titleRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    name_ = new ClampedText(2, ui::AppTypography::title().withSize(17), titleRow_);
    name_->setObjectName(QStringLiteral("panelRouteName"));
    row->addWidget(name_, 1, Qt::AlignVCenter);
    titleColumn->addWidget(titleRow_);
    summary_ = ui::textLabel(QString(), ui::AppTypography::caption(), titleBlock_);
    summary_->setWordWrap(true);
    titleColumn->addWidget(summary_);
    column->addWidget(titleBlock_);

    devices_ = new PickerField(content);
    devices_->setObjectName(QStringLiteral("devicePicker"));
    column->addWidget(devices_);
    column->addSpacing(16);
    settings_ = new PanelSettings(uses.desktopPlayerSettings(), content);
    column->addWidget(settings_);
    column->addSpacing(16);
    live_ = new PanelLive(content);
    column->addWidget(live_);
    // A widget and not a layout spacing, because it has to be hidden together with live_.
    // Otherwise an idle panel would have 16 + 16 = 32 px between settings and controls where it
    // should have 16.
    liveGap_ = new QWidget(content);
    liveGap_->setFixedHeight(16);
    column->addWidget(liveGap_);
    controls_ = new PanelControls(
        PanelControls::Uses{
            .activeDevice = uses.activeDevice,
            .activeRoute = uses.activeRoute,
            .activeSavedRoute = uses.activeSavedRoute,
            .desktopPlayback = uses.desktopPlayback,
            .routeEditor = uses.routeEditor,
        },
        content);
    column->addWidget(controls_);
    column->addSpacing(20);
    scenarios_ = new PanelScenarios(
        PanelScenarios::Uses{
            .activeDevice = uses.activeDevice,
            .desktopPlayback = uses.desktopPlayback,
            .desktopPlayerSettings = uses.desktopPlayerSettings,
        },
        content);
    column->addWidget(scenarios_);
    column->addSpacing(20);
    detour_ = new PanelDetour(uses.detour, content);
    column->addWidget(detour_);
    // Takes the spare height, so the sections stay packed at the top of a tall panel.
    column->addStretch(1);
    outer->addWidget(scroll_);

    connect(devices_, &PickerField::picked, this, [this](const QVariant& id) {
        guarded(QStringLiteral("playback"), this, [&] {
            // Keeps the device fixed during a run even if a pick still arrives; refresh() also
            // makes the picker unpickable then.
            if (isRunning(uses_.desktopPlayback().state().status)) return;
            uses_.selectedDevice().select(id.toString());
        });
    });
    std::vector<Notifier*> sources{&uses.devices(),
                                   &uses.activeDevice(),
                                   &uses.activeSavedRoute(),
                                   &uses.activeRoute(),
                                   &uses.desktopPlayback(),
                                   &uses.desktopPlayerSettings(),
                                   &editor_};
    // Any of these changes runs the whole refresh(), which reads the current states and not the
    // signal, so the order in which they arrive does not matter.
    for (Notifier* source : sources) connect(source, &Notifier::changed, this, &PlayerPanel::refresh);
    // A tick moves only the readout.
    connect(&uses.desktopPlayback(), &DesktopPlayback::progressed, this, &PlayerPanel::refreshLive);
    // Sets the picker's fixed texts and does the first refresh, so it needs every child built
    // above.
    retranslate();
}

// isHidden() tells whether the block itself was hidden. isVisible() would also be false while the
// panel or a parent is not on screen.
bool PlayerPanel::showsTitleRow() const { return !titleBlock_->isHidden(); }

void PlayerPanel::changeEvent(QEvent* event) {
    ui::CardFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

// Sets the texts that refresh() leaves alone, then lets refresh() remake the ones that depend on
// state. PanelSettings rebuilds itself from its own changeEvent().
void PlayerPanel::retranslate() {
    devices_->setLabel(T(QStringLiteral("Device"), QStringLiteral("دستگاه")));
    devices_->setEmptyText(
        T(QStringLiteral("No devices. Open Devices to connect one."),
          QStringLiteral(
              "دستگاهی وصل نیست. برای وصل کردن، به «دستگاه‌ها» بروید.")));
    refresh();
}

// Shows the route's name, summary and buttons, or hides the block when there is none. The buttons
// need a route to be made, so they appear with the first one and are reused from then on;
// exportButton() is null until that time. Without a route they keep the previous one, out of
// sight.
void PlayerPanel::placeTitleRow(const std::optional<route_core::SavedRoute>& route) {
    titleBlock_->setVisible(route.has_value());
    if (!route) return;
    name_->setText(route->name);
    summary_->setText(AppLabels::routeSummary(AppLocalizations::current(), *route));
    ui::followDirection(summary_);
    auto* row = static_cast<QHBoxLayout*>(titleRow_->layout());
    if (!editButton_) {
        editButton_ = new EditRouteButton(uses_.editing, *route, titleRow_);
        // Index 1 is right after the name, which holds index 0. The export button is appended, so
        // the order is name, edit, export.
        row->insertWidget(1, editButton_, 0, Qt::AlignVCenter);
    } else {
        editButton_->setRoute(*route);
    }
    if (!export_) {
        export_ = new ExportMenuButton(uses_.routeExporter, *route, titleRow_);
        row->addWidget(export_, 0, Qt::AlignVCenter);
    } else {
        export_->setRoute(*route);
    }
}

void PlayerPanel::refreshLive() {
    live_->setState(uses_.desktopPlayback().state());
    // Must follow setState(), which decides whether the readout is shown.
    liveGap_->setVisible(live_->showsReadout());
}

void PlayerPanel::refresh() {
    const DesktopPlaybackState& run = uses_.desktopPlayback().state();
    // Worked out once, so the picker and the settings are locked or released together.
    const bool running = isRunning(run.status);
    placeTitleRow(uses_.activeSavedRoute().value());

    // A null list leaves the items empty, so the picker gets the same input as for a list without
    // devices.
    const DeviceList* list = uses_.devices().state().valueOrNull();
    std::vector<PickerItem> items;
    if (list) {
        const AppLocalizations& l10n = AppLocalizations::current();
        for (const Device& d : *list) {
            items.push_back(
                PickerItem{d.id, AppLabels::phoneName(l10n, d.name) + QStringLiteral(" · ") + d.connection});
        }
    }
    const std::optional<Device>& active = uses_.activeDevice().value();
    // The device id is each item's value. It comes back through the picked signal, where it is
    // turned into a string and selected.
    devices_->setItems(std::move(items), active ? std::optional<QVariant>(active->id) : std::nullopt);
    devices_->setPickable(!running);

    settings_->setSettingsEnabled(!running);
    // setSettingsEnabled() returns early when the flag is unchanged, so a new speed or repeat mode
    // needs this call of its own.
    settings_->refresh();
    refreshLive();
    controls_->refresh();
    scenarios_->refresh();
}

}  // namespace vepra
