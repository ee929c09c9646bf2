/*
 * Turns the state of an edit, a playback run and a failed backup read into what the routes page
 * can act on or show. `leave` passes on the answer of the bound editor, and the other functions
 * map a status or a message to a flag or a localized text. `editRouteBlocked` asks `isRunning`, so
 * both agree on what counts as a run.
 */
#include "features/routes/presentation/routes_page_seams.h"

#include "l10n/app_localizations.h"
#include "ui/l10n/ui_localizations.h"

#include <QRegularExpression>

namespace vepra {

QCoro::Task<bool> RoutesPageSeams::leave(QWidget* context) const {
    if (!leaveEditing) co_return true;
    auto leaving = leaveEditing(context);
    co_return co_await std::move(leaving);
}

QString backupErrorText(const QString& message) {
    const QString app = ui::appName(ui::UiLocalizations::current());
    if (message.endsWith(QStringLiteral("(not a zip file)"))) {
        return T(QStringLiteral("Not a %1 backup (not a zip file)"), QStringLiteral("این فایل پشتیبان %1 نیست (فایل zip نیست)")).arg(app);
    }
    // Has to follow the zip check: "Not a Vepra backup (not a zip file)" starts this way too and
    // would lose its reason.
    if (message.startsWith(QStringLiteral("Not a "))) {
        return T(QStringLiteral("Not a %1 backup"), QStringLiteral("این فایل پشتیبان %1 نیست")).arg(app);
    }
    // A message ending in "backup version 7)" yields "7".
    static const QRegularExpression newer(QStringLiteral("backup version (\\S+)\\)$"));
    const QRegularExpressionMatch m = newer.match(message);
    if (m.hasMatch()) {
        return T(QStringLiteral("Made by a newer %1 (backup version %2)"),
                 QStringLiteral("با نسخه‌ی جدیدتری از %1 ساخته شده (نسخه‌ی پشتیبان %2)"))
            .arg(app, m.captured(1));
    }
    return message;
}

bool isRunning(DesktopPlaybackStatus status) {
    return status == DesktopPlaybackStatus::starting || status == DesktopPlaybackStatus::playing ||
           status == DesktopPlaybackStatus::paused;
}

std::optional<QString> editRouteBlocked(const DesktopPlaybackState& state) {
    if (!isRunning(state.status)) return std::nullopt;
    return T(QStringLiteral("Stop playback to edit a route"), QStringLiteral("برای ویرایش مسیر، پخش را متوقف کنید"));
}

}  // namespace vepra
