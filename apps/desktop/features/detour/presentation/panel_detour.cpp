/*
 * Builds one of three bodies under a section title: the running trip's detour with a button, the
 * planned detour as a removable chip, or a "None" row with an add chip. A derived Face is computed
 * from playback, player settings and the route editor, and a change of it rebuilds the whole body;
 * no widget is updated in place. Clicks go through openMenu, whose callback sends a live choice to
 * takeNow and on to playback, and writes a planned one into the player settings. Those settings
 * are a source of the Face, so a planned choice comes back as a new body.
 */
#include "features/detour/presentation/panel_detour.h"

#include "features/detour/presentation/detour_choice_menu.h"
#include "features/detour/presentation/leave_choice_dialog.h"
#include "features/editing/application/route_editor.h"
#include "features/playback/application/desktop_playback.h"
#include "features/reroute/application/live_reroute.h"
#include "features/routes/application/desktop_player_settings.h"
#include "features/routing/presentation/routing_attribution.h"
#include "l10n/app_labels.h"
#include "l10n/localize_message.h"
#include "route_core/geo/geodesy.h"
#include "shell/frame/guarded.h"
#include "shell/overlay/snack_host.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/app_button.h"
#include "ui/widgets/app_chip.h"
#include "ui/widgets/info_note.h"
#include "ui/widgets/removable_chip.h"
#include "ui/widgets/section_label.h"
#include "ui/widgets/style_util.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("playback");
const QString kSettings = QStringLiteral("player_settings");

// A reroute's detour is named by its kind; the screens show that kind's label instead.
QString shownDetourName(const QString& name) {
    // The label is looked up on each call, so it follows the current language while the stored
    // name stays as it is. A name that matches neither kind passes through unchanged.
    for (route_core::RerouteKind kind : {route_core::RerouteKind::goTo, route_core::RerouteKind::via}) {
        if (name == route_core::rerouteDetourName(kind))
            return AppLabels::rerouteLabel(AppLocalizations::current(), kind);
    }
    return name;
}

// The length is that of the detour's own points, not of the whole trip. The text is also part of
// the Face, so a new name or a new shown length rebuilds the chip.
QString plannedLabel(const route_core::Detour& detour) {
    return detour.name() + QStringLiteral(" · ") + ui::Fmt::km(route_core::pathLength(detour.points()));
}

// Nothing is awaited here; it is a coroutine because the menu's callback has to return a task.
QCoro::Task<void> planDetour(DesktopPlayerSettings& settings, route_core::DetourPtr detour) {
    settings.setDetour(std::move(detour));
    co_return;
}

}  // namespace

// The panel may go while the menu is open; then the choice is dropped.
static QCoro::Task<void> takeNowFrom(QPointer<PanelDetour> panel, route_core::DetourPtr detour) {
    if (!panel) co_return;
    auto taking = panel->takeNow(std::move(detour));
    co_await std::move(taking);
}

PanelDetour::PanelDetour(const DetourUses& uses, QWidget* parent)
    : QWidget(parent), uses_(uses), editor_(uses.routeEditor()) {
    setObjectName(QStringLiteral("panelDetour"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_ = new ui::SectionLabel(QString(), this);
    column->addWidget(title_);
    body_ = new QWidget(this);
    bodyColumn_ = new QVBoxLayout(body_);
    bodyColumn_->setContentsMargins(0, 0, 0, 0);
    bodyColumn_->setSpacing(8);
    column->addWidget(body_);

    // These must cover whatever faceNow reads: with one left out, a change of it alone would leave
    // the panel showing old content.
    std::vector<Notifier*> sources{&uses.desktopPlayback(), &uses.desktopPlayerSettings(), &editor_};
    face_ = new DerivedValue<Face>(
        sources, [this] { return faceNow(); }, this);
    connect(face_, &Notifier::changed, this, &PanelDetour::rebuild);
    // The signal tells only of later changes, so the first body is built by hand.
    rebuild();
}

void PanelDetour::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Texts such as "None" and the button labels are not in the Face, so a new language has to
    // force the rebuild itself.
    if (event->type() == QEvent::LanguageChange) rebuild();
}

bool PanelDetour::panelEnabled() const { return !editor_.editedId().has_value(); }

// One distance is read in two ways: for a detour that rejoins, rejoinAtMeters is where the route
// resumes; for one that does not, it is where the trip ends.
QString PanelDetour::noteText(const route_core::DetouredRoute& detoured) {
    const QString name = shownDetourName(detoured.detour ? detoured.detour->name() : QString());
    const QString d = ui::Fmt::km(detoured.rejoinAtMeters);
    // A missing detour is worded as a rejoining one with an empty name, so the pointer is not
    // followed on either path.
    if (!detoured.detour || detoured.detour->rejoin()) {
        return T(
            QStringLiteral("Detour: ") + name + QStringLiteral(". Rejoins the route at ") + d + QStringLiteral("."),
            QStringLiteral("انحراف: ") + name + QStringLiteral(". در ") + d +
                QStringLiteral(" به مسیر برمی‌گردد."));
    }
    return T(
        QStringLiteral("New destination: ") + name + QStringLiteral(". The trip ends at ") + d + QStringLiteral("."),
        QStringLiteral("مقصد تازه: ") + name + QStringLiteral(". سفر در ") + d +
            QStringLiteral(" تمام می‌شود."));
}

// The order of the branches must match rebuild: a running trip hides a planned detour even though
// the settings still hold it. Anything rebuild takes from the state has to be in the Face too, or
// its change goes unseen.
PanelDetour::Face PanelDetour::faceNow() const {
    const DesktopPlaybackState& run = uses_.desktopPlayback().state();
    const route_core::DetourPtr& planned = uses_.desktopPlayerSettings().state().detour;
    Face face;
    if (isRunning(run.status)) {
        face.kind = Face::Kind::running;
        if (run.detour) {
            face.note = noteText(*run.detour);
            // Kept beside the note because two detours can give the same text while only one of
            // them is a reroute and needs the attribution.
            face.reroute = isReroute(run.detour->detour);
        }
    } else if (planned) {
        face.kind = Face::Kind::planned;
        face.planned = plannedLabel(*planned);
    } else {
        // Filled for this kind only. The others keep the default, so opening or closing an edit
        // does not rebuild them.
        face.enabled = panelEnabled();
    }
    return face;
}

void PanelDetour::rebuild() {
    title_->setLabel(T(QStringLiteral("Detour"), QStringLiteral("انحراف")));
    // takeAt hands over the item but not its widget, which still belongs to body_ and has to go
    // separately. deleteLater matters because a rebuild can be set off by a signal of the very
    // chip being removed.
    while (QLayoutItem* item = bodyColumn_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        // Only the "None" row is nested, one level deep. It is emptied first, since deleting the
        // item below deletes the row's layout but not the widgets in it.
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) w->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    // Cleared before any branch runs, as openMenu picks its mode by which of these is set, and the
    // old widgets live on until the event loop deletes them.
    note_ = nullptr;
    attribution_ = nullptr;
    now_ = nullptr;
    none_ = nullptr;
    add_ = nullptr;
    planned_ = nullptr;

    const DesktopPlaybackState& run = uses_.desktopPlayback().state();
    const route_core::DetourPtr planned = uses_.desktopPlayerSettings().state().detour;
    if (isRunning(run.status)) {
        if (run.detour) {
            note_ = new ui::InfoNote(noteText(*run.detour), body_);
            note_->setObjectName(QStringLiteral("detourNote"));
            // The note contains a detour's name; a label left to detect the format could render a
            // name that looks like markup as rich text.
            note_->textLabel()->setTextFormat(Qt::PlainText);
            ui::followDirection(note_->textLabel());
            bodyColumn_->addWidget(note_);
            if (isReroute(run.detour->detour)) {
                attribution_ = new RoutingAttribution(uses_.routing, body_);
                bodyColumn_->addWidget(attribution_);
            }
        }
        now_ = new ui::AppButton(T(QStringLiteral("Detour now"), QStringLiteral("همین حالا انحراف")), body_);
        now_->setObjectName(QStringLiteral("detourNowButton"));
        ui::AppTheme::styleButton(now_, ui::ButtonKind::secondary);
        now_->setIcon(ui::AppIcons::icon(ui::AppIcon::routeFork, 18, ui::AppColors::color(ui::AppColors::ink)));
        now_->setIconSize(QSize(18, 18));
        now_->setToolTip(DetourChoiceMenu::tooltip(DrawPurpose::live));
        connect(now_, &QPushButton::clicked, this, [this] { guarded(kArea, this, [&] { openMenu(); }); });
        bodyColumn_->addWidget(now_);
    } else if (planned) {
        planned_ = new ui::RemovableChip(plannedLabel(*planned),
                                         {.glyph = ui::AppIcon::routeFork,
                                          .removeTip = T(QStringLiteral("Remove detour"), QStringLiteral("حذف انحراف")),
                                          .removeObjectName = QStringLiteral("removeDetour")},
                                         body_);
        planned_->setObjectName(QStringLiteral("plannedDetourChip"));
        // Removing works whether or not an edit is open.
        connect(planned_, &ui::RemovableChip::deleteTapped, this,
                [this] { guarded(kSettings, this, [&] { uses_.desktopPlayerSettings().setDetour(nullptr); }); });
        bodyColumn_->addWidget(planned_, 0, Qt::AlignLeading);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        none_ = ui::textLabel(T(QStringLiteral("None"), QStringLiteral("هیچ")), ui::AppTypography::caption(), body_);
        none_->setObjectName(QStringLiteral("noDetour"));
        row->addWidget(none_, 0, Qt::AlignVCenter);
        ui::AppChip::Options options;
        options.dashed = true;
        options.icon = ui::AppIcon::add;
        options.reportArea = kArea;
        add_ = new ui::AppChip(T(QStringLiteral("Add detour"), QStringLiteral("افزودن انحراف")), options, body_);
        add_->setObjectName(QStringLiteral("addDetourChip"));
        add_->setToolTip(DetourChoiceMenu::tooltip(DrawPurpose::planned));
        add_->setEnabled(panelEnabled());
        connect(add_, &ui::AppChip::tapped, this, [this] { guarded(kSettings, this, [&] { openMenu(); }); });
        row->addWidget(add_, 0, Qt::AlignVCenter);
        row->addStretch(1);
        bodyColumn_->addLayout(row);
    }
}

QMenu* PanelDetour::openMenu() {
    // The button exists only in the body of a running trip, so its presence alone selects the live
    // mode.
    if (now_) {
        QPointer<PanelDetour> self(this);
        return DetourChoiceMenu::open(uses_, DrawPurpose::live, now_, [self](route_core::DetourPtr detour) {
            return takeNowFrom(self, std::move(detour));
        });
    }
    // The chip's enabled state dates from the last rebuild, so the editor is asked again in case
    // an edit has begun since.
    if (add_ && add_->isEnabled() && panelEnabled()) {
        // The callback holds the settings and not the panel: a planned choice still lands if the
        // panel goes, but the settings must outlive the menu.
        DesktopPlayerSettings& settings = uses_.desktopPlayerSettings();
        return DetourChoiceMenu::open(uses_, DrawPurpose::planned, add_, [&settings](route_core::DetourPtr detour) {
            return planDetour(settings, std::move(detour));
        });
    }
    return nullptr;
}

// Asks where to leave the route, then has playback apply the detour. The detour must not be null.
// Whatever is needed after the first await is fetched before it, because the panel may be gone by
// then and `this` is not used again.
QCoro::Task<void> PanelDetour::takeNow(route_core::DetourPtr detour) {
    const QPointer<SnackHost> snacks(SnackHost::of(this));
    const AppLocalizations& l10n = AppLocalizations::current();
    const QString app = appName(l10n);
    QPointer<DesktopPlayback> player(&uses_.desktopPlayback());
    auto asking = LeaveChoiceDialog::show(this, detour->name(), player->metersToStart(detour));
    const std::optional<route_core::DetourLeave> leave = co_await std::move(asking);
    // No answer from the dialog means no detour, and the player may have gone while it was open.
    if (!leave || !player) co_return;
    auto taking = player->detourNow(detour, *leave);
    const std::optional<QString> refusal = co_await std::move(taking);
    // A value here is the reason playback refused; without one nothing is shown.
    if (refusal && snacks) snacks->show(localizeMessage(l10n, app, *refusal));
}

}  // namespace vepra
