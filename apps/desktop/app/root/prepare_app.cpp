#include "app/root/prepare_app.h"

#include "app/platform/file_dialogs.h"
#include "app/root/main_window.h"
#include "app/settings/settings_page_seams.h"
#include "features/account/presentation/account_settings_card.h"
#include "features/backup/application/backup_service.h"
#include "features/backup/presentation/backup_actions.h"
#include "features/backup/presentation/backup_found_dialog.h"
#include "features/detour/presentation/detour_seams.h"
#include "features/directions/presentation/directions_dialog.h"
#include "features/editing/presentation/route_editing.h"
#include "features/places/application/desktop_place_hold.h"
#include "features/reroute/presentation/reroute_from_map.h"
#include "features/routes/presentation/routes_page_seams.h"
#include "ui/theme/app_theme.h"

#include <QApplication>

namespace vepra {

void bindApplication(ProviderContainer& container) {
    // The player drops a held place before it plays; the hold lives beside it in the container.
    bindPlaceHold(container);
    // Route editing and the new-route dialog on the routes page.
    bindRouteEditing(container);
    const DialogParent parent = [] { return static_cast<QWidget*>(MainWindow::find()); };
    container.override(openBytesDialogProvider, [parent](ProviderContainer&) -> std::unique_ptr<OpenBytesDialog> {
        return std::make_unique<QtOpenBytesDialog>(parent);
    });
    container.override(saveBytesDialogProvider, [parent](ProviderContainer&) -> std::unique_ptr<SaveBytesDialog> {
        return std::make_unique<QtSaveBytesDialog>(parent);
    });
    // A backup chosen through the routes page's import: asked about, then restored as the
    // settings restore it. The service is read when used, after the tests' overrides.
    RoutesPageSeams& routes = container.read(routesPageSeamsProvider);
    routes.showBackupFound = [](QWidget* context, QString fileName, int places, int count) {
        return BackupFoundDialog::ask(context, std::move(fileName), places, count);
    };
    ProviderContainer* c = &container;
    routes.restoreFromBytes = [c](QWidget* context, QByteArray bytes) {
        return restoreFromBytes(context, c->read(backupServiceProvider), std::move(bytes));
    };
    // The account card shows only where an account service is installed.
    container.read(settingsPageSeamsProvider).accountCard = [c](QWidget* cardParent) {
        return makeAccountSettingsCard(*c, cardParent);
    };
    bindDetourSeams(container);
    bindRerouteSeams(container);
    routes.showDirections = [c](QWidget* context) { return DirectionsDialog::show(*c, context); };
}

std::unique_ptr<MainWindow> buildMainWindow(ProviderContainer& container) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) ui::AppTheme::apply(*app);
    return std::make_unique<MainWindow>(container);
}

PreparedApp::PreparedApp() = default;
PreparedApp::PreparedApp(PreparedApp&&) noexcept = default;
PreparedApp& PreparedApp::operator=(PreparedApp&&) noexcept = default;

PreparedApp::~PreparedApp() {
    window.reset();
    container.reset();
}

PreparedApp prepareApp(const std::function<void(ProviderContainer&)>& bind) {
    PreparedApp run;
    run.container = std::make_unique<ProviderContainer>();
    bindApplication(*run.container);
    if (bind) bind(*run.container);
    run.window = buildMainWindow(*run.container);
    return run;
}

}  // namespace vepra
