/*
 * Begins an edit of the route it holds and shows whether that is possible now. Two sources decide
 * its look, the editor's open edit and the playback state; a change in either leads to refresh(),
 * which derives icon, tooltip and enabled state anew.
 */
#include "features/editing/presentation/edit_route_button.h"

#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/edit_texts.h"
#include "features/editing/presentation/route_editing.h"
#include "features/playback/application/desktop_playback.h"
#include "l10n/app_localizations.h"
#include "shell/frame/guarded.h"
#include "ui/theme/app_icons.h"
#include "ui/theme/app_theme.h"
#include "ui/tokens/app_colors.h"

#include <QEvent>

namespace vepra {

EditRouteButton::EditRouteButton(const EditingUses& uses, route_core::SavedRoute route, QWidget* parent)
    : QToolButton(parent), uses_(uses), route_(std::move(route)) {
    setObjectName(QStringLiteral("editRouteButton"));
    ui::AppTheme::styleButton(this, ui::ButtonKind::icon);
    setIconSize(QSize(22, 22));
    // The route is read at the click, so after setRoute() the button starts the route now shown.
    connect(this, &QToolButton::clicked, this,
            [this] { guarded(QStringLiteral("edit_route"), this, startEditing(this, uses_.routeEditor(), route_)); });
    connect(&uses.routeEditor(), &Notifier::changed, this, &EditRouteButton::refresh);
    connect(&uses.desktopPlayback(), &Notifier::changed, this, &EditRouteButton::refresh);
    refresh();
}

void EditRouteButton::setRoute(route_core::SavedRoute route) {
    route_ = std::move(route);
    refresh();
}

// An empty optional never equals a value, so this is false while no edit is open.
bool EditRouteButton::editingThis() const { return uses_.routeEditor().editedId() == route_.id; }

void EditRouteButton::changeEvent(QEvent* event) {
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) refresh();
}

void EditRouteButton::refresh() {
    const bool editing = editingThis();
    const std::optional<QString> blocked = editRouteBlocked(uses_.desktopPlayback().state());
    // shownEditing_ starts empty and so differs from both true and false: the first refresh sets
    // the icon in any case, later ones only when the editing state flips.
    if (shownEditing_ != editing) {
        shownEditing_ = editing;
        // Filled and in the accent colour while this route is edited.
        if (editing) {
            // The button is disabled meanwhile; it still shows as selected, not greyed.
            const QPixmap filled = ui::AppIcons::pixmap(
                ui::AppIcon::edit, 22, ui::AppColors::color(ui::AppColors::primary), devicePixelRatioF());
            QIcon icon;
            icon.addPixmap(filled, QIcon::Normal);
            icon.addPixmap(filled, QIcon::Disabled);
            setIcon(icon);
        } else {
            setIcon(ui::AppIcons::icon(ui::AppIcon::editOutline, 22, ui::AppColors::color(ui::AppColors::ink)));
        }
        setProperty("selected", editing);
    }
    // A running playback is named before an edit of this route, so its reason wins when both hold.
    if (blocked) setToolTip(*blocked);
    else if (editing) setToolTip(T(QStringLiteral("Editing this route"), QStringLiteral("در حال ویرایش این مسیر")));
    else setToolTip(T(QStringLiteral("Edit route"), QStringLiteral("ویرایش مسیر")));
    setAccessibleName(toolTip());
    setEnabled(!blocked && !editing);
}

}  // namespace vepra
