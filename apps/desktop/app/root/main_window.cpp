/*
 * Builds the top-level window around the application widget, and turns the window's place into a
 * small JSON record and back. The placing rules live in desktop_platform, which has its own
 * rectangle type, so the geometry methods convert on the way in and out. The title is set at
 * construction and again on each LanguageChange event.
 */
#include "app/root/main_window.h"

#include "app/root/ostrivel_desktop_app.h"
#include "desktop_platform/common/window_geometry.h"
#include "l10n/app_localizations.h"
#include "shell/overlay/modal_backdrop.h"

#include <QApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include <vector>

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
    // Comes after the application widget was made, because its construction sets the current
    // localizations that the title is read from.
    retitle();
}

namespace {

desktop_platform::WindowRect plain(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRect qt(const desktop_platform::WindowRect& r) { return QRect(r.x, r.y, r.width, r.height); }
constexpr desktop_platform::WindowSize kLeast{MainWindow::kMinWidth, MainWindow::kMinHeight};

}  // namespace

QRect MainWindow::firstGeometry(const QRect& available) {
    return qt(desktop_platform::firstPlacement(plain(available), {kWidth, kHeight}, kLeast));
}

std::optional<QRect> MainWindow::restoredGeometry(const QRect& saved, const QList<QRect>& screens) {
    std::vector<desktop_platform::WindowRect> rooms;
    for (const QRect& screen : screens) rooms.push_back(plain(screen));
    const std::optional<desktop_platform::WindowRect> placed = desktop_platform::restoredPlacement(plain(saved), rooms, kLeast);
    if (!placed) return std::nullopt;
    return qt(*placed);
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
    // Bytes that are not a JSON object give an empty object here, which the check of the first key
    // then turns into none.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    for (const char* key : {"x", "y", "width", "height"}) {
        if (!o.value(QLatin1String(key)).isDouble()) return std::nullopt;
    }
    // toInt gives 0 for a number with a fraction: a width of 640.5 is refused below, while an x of
    // 10.5 is read as 0.
    const QRect r(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(), o.value(QStringLiteral("width")).toInt(),
                  o.value(QStringLiteral("height")).toInt());
    // Only the size is bounded, to 1 through 100000 each way. A negative x or y is kept, as a
    // screen left of or above the primary one has such coordinates.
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
