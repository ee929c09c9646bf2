#include "app/root/main_window.h"

#include "app/root/ostrivel_desktop_app.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

namespace vepra {

MainWindow::MainWindow(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    app_ = new OstrivelDesktopApp(container, this);
    layout->addWidget(app_);
    resize(kWidth, kHeight);
    retitle();
}

void MainWindow::retitle() { setWindowTitle(appName(AppLocalizations::current())); }

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retitle();
}

MainWindow* MainWindow::find() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<MainWindow*>(w)) return main;
    }
    return nullptr;
}

}  // namespace vepra
