#pragma once

#include "features/backup/application/backup_service.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace vepra {

// "1 route" / "3 routes"; in Persian "<n> مسیر".
QString routeCountText(const AppLocalizations& l10n, int count);
// "1 place" / "3 places"; in Persian "<n> مکان".
QString placeCountText(const AppLocalizations& l10n, int count);
// "Restored 1 route and 0 places (2 already here)."
QString restoredText(const AppLocalizations& l10n, const RestoreResult& result);
// An archive reader's failure message as the user reads it, with the product name `app`.
QString backupErrorText(const AppLocalizations& l10n, const QString& app, const QString& message);

}  // namespace vepra
