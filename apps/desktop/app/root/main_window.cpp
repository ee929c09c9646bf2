#include "app/root/main_window.h"

#include "app/root/ostrivel_desktop_app.h"
#include "l10n/app_localizations.h"
#include "shell/overlay/modal_backdrop.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vepra {

MainWindow::MainWindow(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    app_ = new OstrivelDesktopApp(container, this);
    layout->addWidget(app_);
    new ModalBackdrop(this);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kWidth, kHeight);
    retitle();
}

QRect MainWindow::firstGeometry(const QRect& available) {
    const QSize size = QSize(kWidth, kHeight).boundedTo(available.size()).expandedTo(QSize(kMinWidth, kMinHeight));
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(available.center());
    // A screen smaller than the least size still gets the title bar on it.
    placed.moveTopLeft(QPoint(std::max(placed.x(), available.x()), std::max(placed.y(), available.y())));
    return placed;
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
