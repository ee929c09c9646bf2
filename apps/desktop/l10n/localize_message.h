#pragma once

#include "l10n/app_localizations.h"

#include <QString>

namespace vepra {

// The text to show for an English failure message of a lower layer: the kit's routing-service
// table, then exact texts, the mock-location prefix and the patterns, in this order; a message
// none of them knows is shown as it came. `appName` is the product name in the active language.
// Keeps no state and never throws.
QString localizeMessage(const AppLocalizations& l10n, const QString& appName, const QString& message);

}  // namespace vepra
