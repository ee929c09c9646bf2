/*
 * Draws the playback buttons and the scenario chips from shared state and sends the user's actions
 * back to it. Each refresh reads the run, the chosen phone, the route or the settings anew through
 * the stored uses; the connections made here are to the widgets' own signals, so the owner has to
 * call refresh after that state changes. Actions go through guarded into DesktopPlayback or
 * DesktopPlayerSettings. A language change ends in refresh too.
 */
#include "features/routes/presentation/panel_controls.h"

#include "features/devices/domain/device.h"
#include "features/editing/application/route_editor.h"
#include "features/playback/application/desktop_playback.h"
#include "features/routes/application/active_route.h"
#include "features/routes/application/desktop_player_settings.h"
#include "l10n/app_labels.h"
#include "shell/frame/busy_spinner.h"
#include "shell/frame/clamped_text.h"
#include "shell/frame/guarded.h"
#include "shell/frame/tall_menu.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/removable_chip.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

// Areas given to guarded: kPlayback for actions on the run, kSettings for edits of the scenario
// list.
const QString kPlayback = QStringLiteral("playback");
const QString kSettings = QStringLiteral("player_settings");

QIcon buttonIcon(ui::AppIcon icon, QRgb color) { return ui::AppIcons::icon(icon, 18, ui::AppColors::color(color)); }

}  // namespace

// The editor is looked up once and kept as a reference, so it must outlive this widget; the other
// uses are called again whenever they are needed.
PanelControls::PanelControls(const Uses& uses, QWidget* parent)
    : QWidget(parent), uses_(uses), editor_(uses.routeEditor()) {
    setObjectName(QStringLiteral("panelControls"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    main_ = new ui::AppButton(this);
    main_->setObjectName(QStringLiteral("playMainButton"));
    ui::AppTheme::styleButton(main_, ui::ButtonKind::primary);
    main_->setIconSize(QSize(18, 18));
    stop_ = new ui::AppButton(this);
    stop_->setObjectName(QStringLiteral("playStopButton"));
    ui::AppTheme::styleButton(stop_, ui::ButtonKind::secondary);
    stop_->setIcon(buttonIcon(ui::AppIcon::stop, ui::AppColors::ink));
    stop_->setIconSize(QSize(18, 18));
    // Equal stretch splits the row in half while both buttons show; when stop_ is hidden, main_
    // takes the full width.
    buttons->addWidget(main_, 1);
    buttons->addWidget(stop_, 1);
    column->addLayout(buttons);

    giveBack_ = new QPushButton(this);
    giveBack_->setObjectName(QStringLiteral("giveBackButton"));
    ui::AppTheme::styleButton(giveBack_, ui::ButtonKind::secondary);
    column->addWidget(giveBack_);

    opening_ = new QWidget(this);
    auto* openingRow = new QHBoxLayout(opening_);
    openingRow->setContentsMargins(0, 0, 0, 0);
    openingRow->setSpacing(8);
    spinner_ = new BusySpinner(14, opening_);
    openingText_ = ui::textLabel(QString(), ui::AppTypography::caption(), opening_);
    openingText_->setWordWrap(true);
    openingRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    openingRow->addWidget(openingText_, 1);
    column->addWidget(opening_);

    error_ = new ClampedText(6, ui::AppTypography::caption().withColor(ui::AppColors::error), this);
    error_->setObjectName(QStringLiteral("playError"));
    column->addWidget(error_);

    hint_ = ui::textLabel(QString(), ui::AppTypography::caption(), this);
    hint_->setWordWrap(true);
    column->addWidget(hint_);

    // Both stop handlers below capture this reference, so the player must outlive the widget.
    DesktopPlayback& player = uses_.desktopPlayback();
    connect(main_, &QPushButton::clicked, this, [this] { onMain(); });
    connect(stop_, &QPushButton::clicked, this, [this, &player] { guarded(kPlayback, this, player.stop()); });
    // Stopping a finished run gives the phone its real location back.
    connect(giveBack_, &QPushButton::clicked, this, [this, &player] { guarded(kPlayback, this, player.stop()); });
    // Has to come last: refresh writes to every child made above, and those pointers hold no value
    // until then.
    refresh();
}

void PanelControls::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

std::optional<StartRefusal> PanelControls::startRefusal() const {
    const std::optional<Device>& device = uses_.activeDevice().value();
    // Two layers can be empty here: the pointer is null when the state has no value, and the
    // optional it points to is empty when there is a value but no route. hasRoute needs both
    // filled.
    const auto* route = uses_.activeRoute().state().valueOrNull();
    StartFacts facts;
    facts.editing = editor_.editedId().has_value();
    // Points into the optional owned by ActiveDevice, so the facts are good only for the call
    // below and must not be stored.
    facts.device = device ? &*device : nullptr;
    facts.hasRoute = route && route->has_value();
    facts.hasSavedRoute = uses_.activeSavedRoute().value().has_value();
    // The qualifier is needed: the member function of the same name hides the free one, and a
    // plain call would find only the member, which takes no arguments.
    return vepra::startRefusal(facts);
}

// Acts on mode_, as the last refresh left it, and not on the status of this moment, so a click
// does what the button's label said. Pause and resume return from the switch; only start goes on
// to the checks below.
void PanelControls::onMain() {
    DesktopPlayback& player = uses_.desktopPlayback();
    switch (mode_) {
        case Main::pause: guarded(kPlayback, this, player.pause()); return;
        case Main::resume: guarded(kPlayback, this, player.resume()); return;
        case Main::start: break;
    }
    guarded(kPlayback, this, [&] {
        // Asked again because the phone, route or edit may have changed since the button was last
        // drawn. The dereferences of device and loaded below rely on the rule refusing when either
        // is absent.
        if (startRefusal()) return;
        const std::optional<Device> device = uses_.activeDevice().value();
        const auto* loaded = uses_.activeRoute().state().valueOrNull();
        const std::optional<route_core::SavedRoute> saved = uses_.activeSavedRoute().value();
        // Failures of the run arrive in the player's state and show under the buttons.
        guarded(kPlayback, this, player.play(*device, **loaded, saved));
    });
}

// Redraws every part from one reading of the run, the refusal and the language. mode_ is set in
// the same branch as the label, which keeps the button's text and the action in onMain together; a
// new status needs both.
void PanelControls::refresh() {
    const DesktopPlaybackState& run = uses_.desktopPlayback().state();
    const std::optional<StartRefusal> refused = startRefusal();
    const bool allowed = !refused;
    const bool fa = AppLocalizations::current().isFa();
    auto text = [fa](const char* en, const QString& persian) { return fa ? persian : QString::fromUtf8(en); };

    bool stopShown = true;
    switch (run.status) {
        case DesktopPlaybackStatus::playing:
        case DesktopPlaybackStatus::starting:
            mode_ = Main::pause;
            main_->setText(text("Pause", QStringLiteral("مکث")));
            main_->setIcon(buttonIcon(ui::AppIcon::pause, ui::AppColors::white));
            // While starting, the button already reads Pause but takes no clicks until the run is
            // playing. Stop stays visible, so a slow start can still be ended.
            main_->setEnabled(run.status == DesktopPlaybackStatus::playing);
            break;
        case DesktopPlaybackStatus::paused:
            mode_ = Main::resume;
            main_->setText(text("Resume", QStringLiteral("ادامه")));
            main_->setIcon(buttonIcon(ui::AppIcon::play, ui::AppColors::white));
            main_->setEnabled(true);
            break;
        case DesktopPlaybackStatus::idle:
        case DesktopPlaybackStatus::error:
        case DesktopPlaybackStatus::finished:
            mode_ = Main::start;
            stopShown = false;
            main_->setText(run.status == DesktopPlaybackStatus::finished
                               ? text("Play again", QStringLiteral("پخش دوباره"))
                               : text("Start playback", QStringLiteral("شروع پخش")));
            // The icon is made in a fixed colour, so the muted look of a refused start is chosen
            // here along with the disabled state.
            main_->setIcon(buttonIcon(ui::AppIcon::play, allowed ? ui::AppColors::white : ui::AppColors::muted));
            main_->setEnabled(allowed);
            break;
    }
    stop_->setText(text("Stop", QStringLiteral("توقف")));
    stop_->setVisible(stopShown);

    const bool finished = run.status == DesktopPlaybackStatus::finished;
    giveBack_->setVisible(finished);
    // Said of the phone that played, not of the one chosen now.
    const bool playedAndroid = run.device && run.device->platform == DevicePlatform::android;
    // Everything but a known Android phone gets the iPhone wording, including a run that has no
    // device.
    giveBack_->setText(
        playedAndroid ? text("Give the phone its real location back", QStringLiteral("برگرداندن موقعیت واقعی گوشی"))
                      : text("Give the iPhone its real location back", QStringLiteral("برگرداندن موقعیت واقعی آیفون")));

    // playedAndroid is true only if run.device holds a value, which is what allows its name to be
    // read in the block below.
    const bool opening = run.status == DesktopPlaybackStatus::starting && playedAndroid;
    opening_->setVisible(opening);
    if (opening) {
        const QString app = ui::appName(ui::UiLocalizations::current());
        openingText_->setText(fa ? QStringLiteral("در حال باز کردن ") + app + QStringLiteral(" روی ") +
                                       run.device->name + QStringLiteral("…")
                                 : QStringLiteral("Opening ") + app + QStringLiteral(" on ") + run.device->name +
                                       QStringLiteral("…"));
        ui::followDirection(openingText_);
    }

    // Depends on the error alone, not on the status; the text is emptied with it, so no old
    // message stays behind.
    error_->setVisible(run.error.has_value());
    error_->setText(run.error ? AppLabels::shownMessage(AppLocalizations::current(), *run.error) : QString());

    std::optional<QString> hint;
    // A running run shows no hint, even if a new start would be refused. Otherwise an open edit
    // has its own line and all other refusals share one: a missing phone and a missing route read
    // the same. An allowed start leaves the hint hidden.
    if (!isRunning(run.status)) {
        if (refused == StartRefusal::editing) {
            hint = text("Save or cancel your edit to play this route.",
                        QStringLiteral("برای پخش این مسیر، ویرایش را ذخیره کنید یا از آن انصراف دهید."));
        } else if (!allowed) {
            hint = text(
                "Pick a ready iPhone or Android phone on the Devices page, and a route.",
                QStringLiteral(
                    "در صفحه‌ی دستگاه‌ها یک آیفون یا گوشی اندروید آماده انتخاب کنید، و یک مسیر."));
        }
    }
    hint_->setVisible(hint.has_value());
    hint_->setText(hint.value_or(QString()));
    ui::followDirection(hint_);
}

PanelScenarios::PanelScenarios(const Uses& uses, QWidget* parent) : QWidget(parent), uses_(uses) {
    setObjectName(QStringLiteral("panelScenarios"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_ = new ui::SectionLabel(QString(), this);
    column->addWidget(title_);
    row_ = new QWidget(this);
    auto* flow = new ui::FlowLayout(8, 8, row_);
    flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(row_);
    note_ = new ui::InfoNote(QString(), this);
    column->addWidget(note_);
    // Fills in the texts and, through refresh, builds the first chips; until then the row is empty
    // and add_ is null.
    retranslate();
}

void PanelScenarios::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

void PanelScenarios::retranslate() {
    title_->setLabel(T(QStringLiteral("Scenarios"), QStringLiteral("سناریوها")));
    note_->textLabel()->setText(T(
        QStringLiteral("iPhone takes position only. Accuracy, signal loss and timestamp scenarios work on Android."),
        QStringLiteral(
            "آیفون فقط موقعیت را می‌گیرد. سناریوهای دقت، قطع سیگنال و زمان روی اندروید کار می‌کنند.")));
    ui::followDirection(note_->textLabel());
    // The chips hold translated text as well; refresh sees that the language differs from
    // shownLanguage_ and rebuilds them.
    refresh();
}

bool PanelScenarios::enabled() const { return !isRunning(uses_.desktopPlayback().state().status); }

bool PanelScenarios::iphoneMode() const {
    const std::optional<Device>& device = uses_.activeDevice().value();
    return !device || device->platform != DevicePlatform::android;
}

// Keeps the order of kAllScenarioKinds. For Android every kind passes; for an iPhone only those
// that scenarioKindAppliesOnIos accepts.
std::vector<route_core::ScenarioKind> PanelScenarios::menuKinds(bool iphone) {
    std::vector<route_core::ScenarioKind> kinds;
    for (route_core::ScenarioKind kind : route_core::kAllScenarioKinds) {
        if (!iphone || route_core::scenarioKindAppliesOnIos(kind)) kinds.push_back(kind);
    }
    return kinds;
}

QString PanelScenarios::chipLabel(const route_core::Scenario& scenario) {
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString title = AppLabels::scenarioTitle(l10n, scenario);
    if (const auto* at = std::get_if<route_core::AtTime>(&scenario.trigger)) {
        return title + T(QStringLiteral(" · at "), QStringLiteral(" · در ")) + ui::Fmt::clock(at->offset);
    }
    // This panel adds only timed scenarios; one tied to a stop names the stop, counted from 1.
    const auto& stop = std::get<route_core::AtStop>(scenario.trigger);
    // An index of 0 reads "at stop 1" and an index of 2 "at stop 3". The std::get above throws if
    // the trigger is neither a time nor a stop, so a new trigger type needs its own branch.
    return title + T(QStringLiteral(" · at stop "), QStringLiteral(" · در توقف ")) +
           ui::Fmt::ltrText(QString::number(stop.index + 1));
}

void PanelScenarios::refresh() {
    const bool on = enabled();
    const bool iphone = iphoneMode();
    // Set before the early return below, because choosing another phone changes the note but none
    // of the values compared there.
    note_->setVisible(iphone);
    const std::vector<route_core::Scenario>& scenarios = uses_.desktopPlayerSettings().state().scenarios;
    const QString language = AppLocalizations::current().localeName();
    // Chips are rebuilt only when the list, the enabled state or the language differs from what
    // they were built from. add_ is null only before the first build, so that one is never
    // skipped, even for an empty list.
    if (add_ && scenarios == shown_ && on == shownEnabled_ && language == shownLanguage_) return;
    shown_ = scenarios;
    shownEnabled_ = on;
    shownLanguage_ = language;

    auto* flow = static_cast<ui::FlowLayout*>(row_->layout());
    // If a refresh runs inside a chip's own deleteTapped signal, deleting the chip at once would
    // destroy the sender in mid-signal; deleteLater waits for the event loop. The loop below frees
    // only the layout items, not the widgets in them.
    for (ui::RemovableChip* chip : chips_) chip->deleteLater();
    chips_.clear();
    if (add_) add_->deleteLater();
    while (QLayoutItem* item = flow->takeAt(0)) delete item;

    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        auto* chip = new ui::RemovableChip(chipLabel(scenarios[i]),
                                           {.removable = on,
                                            .removeTip = T(QStringLiteral("Delete"), QStringLiteral("حذف")),
                                            .removeObjectName = QStringLiteral("scenarioDelete")},
                                           row_);
        // The position identifies the scenario, so two equal ones can be removed separately. It
        // holds only until the list changes: of three chips, removing index 1 moves the last
        // scenario from 2 to 1, and the rebuild gives its chip the new number.
        const long long index = static_cast<long long>(i);
        connect(chip, &ui::RemovableChip::deleteTapped, this, [this, index] {
            guarded(kSettings, this, [&] { uses_.desktopPlayerSettings().removeScenarioAt(index); });
        });
        flow->addWidget(chip);
        chips_.push_back(chip);
    }
    ui::AppChip::Options options;
    options.dashed = true;
    options.icon = ui::AppIcon::add;
    options.reportArea = kSettings;
    // A new scenario starts a minute in, said in the one time format the chips use.
    add_ = new ui::AppChip(
        T(QStringLiteral("Add at "), QStringLiteral("افزودن در ")) + ui::Fmt::clock(std::chrono::seconds(60)), options,
        row_);
    add_->setObjectName(QStringLiteral("addScenarioChip"));
    add_->setToolTip(T(QStringLiteral("Add scenario"), QStringLiteral("افزودن سناریو")));
    // The list cannot change while a run is running: no menu then.
    add_->setEnabled(on);
    connect(add_, &ui::AppChip::tapped, this, [this] { guarded(kSettings, this, [&] { openMenu(); }); });
    flow->addWidget(add_);
    // More or fewer chips can change how many lines the row wraps to, so the outer layout is told
    // to measure it again.
    row_->updateGeometry();
}

QMenu* PanelScenarios::openMenu() {
    // Checked here as well as on the chip, since a run may have begun after the chip was last
    // drawn.
    if (!enabled() || !add_) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("scenarioMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleTallMenu(menu);
    // The phone is read at opening time, so a change of phone needs no rebuild of the chips.
    for (route_core::ScenarioKind kind : menuKinds(iphoneMode())) {
        QAction* action = menu->addAction(menuText(AppLabels::scenarioLabel(AppLocalizations::current(), kind)));
        connect(action, &QAction::triggered, this, [this, kind] {
            guarded(kSettings, this,
                    [&] { uses_.desktopPlayerSettings().addScenario(route_core::Scenario::withDefaults(kind)); });
        });
    }
    // popup returns at once while the menu stays open. The menu deletes itself on closing, so the
    // returned pointer must not be kept past that.
    menu->popup(add_->mapToGlobal(QPoint(0, add_->height())));
    return menu;
}

}  // namespace vepra
