/*
 * Sets up a run in a fixed order: the container, the application's bindings, the caller's own
 * bindings, then the window, which is built over a container with all of them in place.
 */
#include "app/root/prepare_app.h"

#include "app/root/main_window.h"
#include "app/root/qt_file_dialogs.h"
#include "app/settings/settings_page_seams.h"
#include "features/account/presentation/account_settings_card.h"
#include "ui/theme/app_theme.h"

#include <QApplication>

namespace vepra {

void bindApplication(ProviderContainer& container) {
    // Finds the window each time it is called, because the bindings are made before any window
    // exists.
    const DialogParent parent = [] { return static_cast<QWidget*>(MainWindow::find()); };
    container.override(openBytesDialogProvider, [parent](ProviderContainer&) -> std::unique_ptr<OpenBytesDialog> {
        return std::make_unique<QtOpenBytesDialog>(parent);
    });
    container.override(saveBytesDialogProvider, [parent](ProviderContainer&) -> std::unique_ptr<SaveBytesDialog> {
        return std::make_unique<QtSaveBytesDialog>(parent);
    });
    // Captured as a pointer, so the container must stay at its address. PreparedApp holds it
    // through a unique_ptr, so moving the run does not move it.
    ProviderContainer* c = &container;
    // The account card shows only where an account service is installed.
    container.read(settingsPageSeamsProvider).accountCard = [c](QWidget* cardParent) {
        return makeAccountSettingsCard(*c, cardParent);
    };
}

std::unique_ptr<MainWindow> buildMainWindow(ProviderContainer& container) {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) ui::AppTheme::apply(*app);
    return std::make_unique<MainWindow>(container);
}

PreparedApp::PreparedApp() = default;
PreparedApp::PreparedApp(PreparedApp&&) noexcept = default;
PreparedApp& PreparedApp::operator=(PreparedApp&&) noexcept = default;

PreparedApp::~PreparedApp() {
    // The window refers to the container, so it goes first. In a moved-from run both are null and
    // nothing happens.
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
