#include "features/routes/presentation/routes_page_seams.h"

#include "l10n/app_localizations.h"

namespace vepra {

QCoro::Task<bool> RoutesPageSeams::leave(QWidget* context) const {
    if (!leaveEditing) co_return true;
    auto leaving = leaveEditing(context);
    co_return co_await std::move(leaving);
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
