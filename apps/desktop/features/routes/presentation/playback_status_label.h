#pragma once

#include "features/playback/domain/desktop_playback_status.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace vepra::AppLabels {

// Empty for idle; a run that ended in error reads "Failed".
QString playbackStatusLabel(const AppLocalizations& l10n, DesktopPlaybackStatus status);

}  // namespace vepra::AppLabels
