#include "app/root/main_window.h"

#include "app/root/ostrivel_desktop_app.h"
#include "l10n/app_localizations.h"
#include "shell/overlay/modal_backdrop.h"

#include <QApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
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

std::optional<QRect> MainWindow::restoredGeometry(const QRect& saved, const QList<QRect>& screens) {
    if (screens.isEmpty() || saved.width() < kMinWidth || saved.height() < kMinHeight) return std::nullopt;
    const QRect* best = &screens.front();
    long long most = -1;
    for (const QRect& screen : screens) {
        if (screen.contains(saved)) return saved;
        const QRect shared = screen.intersected(saved);
        const long long area = shared.isEmpty() ? 0 : static_cast<long long>(shared.width()) * shared.height();
        if (area > most) {
            most = area;
            best = &screen;
        }
    }
    QRect placed(saved.topLeft(), saved.size().boundedTo(best->size()).expandedTo(QSize(kMinWidth, kMinHeight)));
    placed.moveLeft(std::clamp(placed.left(), best->left(), std::max(best->left(), best->right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), best->top(), std::max(best->top(), best->bottom() - placed.height() + 1)));
    return placed;
}

QByteArray MainWindow::geometryRecord(const QRect& geometry) {
    QJsonObject o;
    o[QStringLiteral("x")] = geometry.x();
    o[QStringLiteral("y")] = geometry.y();
    o[QStringLiteral("width")] = geometry.width();
    o[QStringLiteral("height")] = geometry.height();
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<QRect> MainWindow::readGeometryRecord(const QByteArray& bytes) {
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!o.value(QLatin1String(key)).isDouble()) return std::nullopt;
    }
    const QRect r(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(), o.value(QStringLiteral("width")).toInt(),
                  o.value(QStringLiteral("height")).toInt());
    if (r.width() <= 0 || r.height() <= 0 || r.width() > 100000 || r.height() > 100000) return std::nullopt;
    return r;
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
