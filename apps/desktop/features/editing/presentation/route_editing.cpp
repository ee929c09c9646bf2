/*
 * Puts the user's questions and messages around the editor's own start, cancel and save. Starting
 * goes through leaving first, so the open edit is gone before the next line loads, and a refusal
 * there stops the start. A foundation exception from a start or a save ends here as a report and a
 * snack bar message and does not reach the caller.
 */
#include "features/editing/presentation/route_editing.h"

#include "features/editing/application/route_editor.h"
#include "features/editing/presentation/discard_changes_dialog.h"
#include "foundation/events/app_errors.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "shell/overlay/snack_host.h"

#include <QPointer>

namespace vepra {
namespace {

const QString kArea = QStringLiteral("edit_route");

}  // namespace

QCoro::Task<void> startEditing(QWidget* context, RouteEditor& editor, route_core::SavedRoute route) {
    // The route already being edited keeps its changes and undo steps, and no question is asked.
    if (editor.editedId() == route.id) co_return;
    QPointer<QWidget> ctx(context);
    auto leaving = leaveEditing(context, editor);
    const bool left = co_await std::move(leaving);
    // The context may have been destroyed while the question was open, so it is checked before the
    // snack host is looked up from it.
    if (!left || !ctx) co_return;
    QPointer<SnackHost> snacks = SnackHost::of(ctx);
    const AppLocalizations& l10n = AppLocalizations::current();
    const bool fa = l10n.isFa();
    try {
        auto starting = editor.start(route);
        co_await std::move(starting);
    } catch (const foundation::Exception& e) {
        foundation::reportCurrent(kArea);
        if (snacks)
            snacks->show((fa ? QStringLiteral("باز نشد: ") : QStringLiteral("Could not open: ")) +
                         localizedPart(l10n, appName(l10n), e.toString()));
    }
}

QCoro::Task<bool> leaveEditing(QWidget* context, RouteEditor& editor) {
    if (!editor.state()) co_return true;
    if (editor.state()->changed()) {
        auto asking = DiscardChangesDialog::ask(context);
        const bool discard = co_await std::move(asking);
        if (!discard) co_return false;
    }
    editor.cancel();
    co_return true;
}

QCoro::Task<void> saveEditing(QWidget* context, RouteEditor& editor) {
    QPointer<SnackHost> snacks = SnackHost::of(context);
    const AppLocalizations& l10n = AppLocalizations::current();
    const bool fa = l10n.isFa();
    try {
        auto saving = editor.save();
        const std::optional<route_core::SavedRoute> saved = co_await std::move(saving);
        // Without an open edit the save gives no entry and nothing is shown; an edit without
        // changes still gives its entry and is announced.
        if (saved && snacks) {
            snacks->show(fa ? saved->name + QStringLiteral(" ذخیره شد") : QStringLiteral("Saved ") + saved->name);
        }
    } catch (const foundation::Exception& e) {
        foundation::reportCurrent(kArea);
        if (snacks) {
            snacks->show((fa ? QStringLiteral("ذخیره نشد: ") : QStringLiteral("Save failed: ")) +
                         localizedPart(l10n, appName(l10n), e.toString()));
        }
    }
}

}  // namespace vepra
