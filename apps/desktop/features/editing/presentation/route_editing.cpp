#include "features/editing/presentation/route_editing.h"

#include "app/overlay/snack_host.h"
#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/discard_changes_dialog.h"
#include "features/editing/presentation/edit_route_button.h"
#include "features/editing/presentation/new_route_dialog.h"
#include "features/editing/presentation/route_edit_view.h"
#include "features/routes/presentation/routes_page_seams.h"
#include "l10n/app_localizations.h"
#include "route_core/events/app_errors.h"

#include <QPointer>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("edit_route");

}  // namespace

QCoro::Task<void> startEditing(QWidget* context, ProviderContainer& container, route_core::SavedRoute route) {
    RouteEditor& editor = container.read(routeEditorProvider);
    if (editor.editedId() == route.id) co_return;
    QPointer<QWidget> ctx(context);
    auto leaving = leaveEditing(context, container);
    const bool left = co_await std::move(leaving);
    if (!left || !ctx) co_return;
    QPointer<SnackHost> snacks = SnackHost::of(ctx);
    const bool fa = AppLocalizations::current().isFa();
    try {
        auto starting = editor.start(route);
        co_await std::move(starting);
    } catch (const route_core::Exception& e) {
        route_core::reportCurrent(kArea);
        if (snacks) snacks->show((fa ? QStringLiteral("باز نشد: ") : QStringLiteral("Could not open: ")) + e.toString());
    }
}

QCoro::Task<bool> leaveEditing(QWidget* context, ProviderContainer& container) {
    RouteEditor& editor = container.read(routeEditorProvider);
    if (!editor.state()) co_return true;
    if (editor.state()->changed()) {
        auto asking = DiscardChangesDialog::ask(context);
        const bool discard = co_await std::move(asking);
        if (!discard) co_return false;
    }
    editor.cancel();
    co_return true;
}

QCoro::Task<void> saveEditing(QWidget* context, ProviderContainer& container) {
    RouteEditor& editor = container.read(routeEditorProvider);
    QPointer<SnackHost> snacks = SnackHost::of(context);
    const bool fa = AppLocalizations::current().isFa();
    try {
        auto saving = editor.save();
        const std::optional<route_core::SavedRoute> saved = co_await std::move(saving);
        if (saved && snacks) {
            snacks->show(fa ? saved->name + QStringLiteral(" ذخیره شد") : QStringLiteral("Saved ") + saved->name);
        }
    } catch (const route_core::Exception& e) {
        route_core::reportCurrent(kArea);
        if (snacks) snacks->show((fa ? QStringLiteral("ذخیره نشد: ") : QStringLiteral("Save failed: ")) + e.toString());
    }
}

void bindRouteEditing(ProviderContainer& container) {
    RoutesPageSeams& seams = container.read(routesPageSeamsProvider);
    ProviderContainer* c = &container;
    seams.editState = [c]() -> Notifier* { return &c->read(routeEditorProvider); };
    seams.editedRouteId = [c] { return c->read(routeEditorProvider).editedId(); };
    seams.leaveEditing = [c](QWidget* context) { return leaveEditing(context, *c); };
    seams.startEditing = [c](QWidget* context, route_core::SavedRoute route) {
        return startEditing(context, *c, std::move(route));
    };
    seams.editView = [c](QWidget* parent) -> QWidget* { return new RouteEditView(*c, parent); };
    seams.editButton = [c](route_core::SavedRoute route, QWidget* parent) -> QWidget* {
        return new EditRouteButton(*c, std::move(route), parent);
    };
    seams.showNewRoute = [c](QWidget* context) { return NewRouteDialog::show(context, *c); };
}

}  // namespace vepra
