/*
 * Maps a playback status to one short label in the language of the given l10n, keeping no state.
 */
#include "features/routes/presentation/playback_status_label.h"

namespace vepra::AppLabels {

QString playbackStatusLabel(const AppLocalizations& l10n, DesktopPlaybackStatus status) {
    switch (status) {
        case DesktopPlaybackStatus::idle: return QString();
        case DesktopPlaybackStatus::starting:
            return pick(l10n, QStringLiteral("Starting"), QStringLiteral("در حال شروع"));
        case DesktopPlaybackStatus::playing: return pick(l10n, QStringLiteral("Playing"), QStringLiteral("در حال پخش"));
        case DesktopPlaybackStatus::paused: return pick(l10n, QStringLiteral("Paused"), QStringLiteral("مکث شده"));
        case DesktopPlaybackStatus::finished: return pick(l10n, QStringLiteral("Finished"), QStringLiteral("تمام شد"));
        case DesktopPlaybackStatus::error: return pick(l10n, QStringLiteral("Failed"), QStringLiteral("ناموفق"));
    }
    // Reached only by a value that no case names. The switch has no default, which lets the
    // compiler warn when a status is added without a label.
    return QString();
}

}  // namespace vepra::AppLabels
