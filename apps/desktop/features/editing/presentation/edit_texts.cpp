#include "features/editing/presentation/edit_texts.h"

#include "l10n/app_localizations.h"
#include "ui/format/fmt.h"
#include "ui/tokens/app_colors.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace vepra {

QString pointCountText(int count) {
    if (AppLocalizations::current().isFa()) return QString::number(count) + QStringLiteral(" نقطه");
    return count == 1 ? QStringLiteral("1 point") : QString::number(count) + QStringLiteral(" points");
}

// Meta alone is the Windows key on Windows, where the system takes Win+Z, and many Linux window
// managers grab it: Control is what works everywhere, and macOS maps it to Command.
std::vector<QKeySequence> undoKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::META | Qt::Key_Z)};
}

std::vector<QKeySequence> redoKeys() {
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y),
            QKeySequence(Qt::META | Qt::SHIFT | Qt::Key_Z)};
}

std::vector<QKeySequence> deleteKeys() { return {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)}; }

QString keyText(const QKeySequence& keys) { return ui::Fmt::ltrText(keys.toString(QKeySequence::NativeText)); }

QIcon readingIcon(ui::AppIcon icon, const QWidget* widget) {
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1.0;
    QImage image = ui::AppIcons::pixmap(icon, 22, ui::AppColors::color(ui::AppColors::ink), ratio).toImage();
    if (widget && widget->layoutDirection() == Qt::RightToLeft) image = image.mirrored(true, false);
    return QIcon(QPixmap::fromImage(image));
}

std::optional<QString> editRouteBlocked(const DesktopPlaybackState& state) {
    if (!isRunning(state.status)) return std::nullopt;
    return T(QStringLiteral("Stop playback to edit a route"), QStringLiteral("برای ویرایش مسیر، پخش را متوقف کنید"));
}

}  // namespace vepra
