#pragma once

#include "l10n/app_localizations.h"

#include <QString>

#include <optional>

namespace vepra {

// The text to show for an English failure message of a lower layer: the kit's routing-service
// table, then exact texts, the mock-location prefix and the patterns, in this order; a message
// none of them knows is shown as it came. `appName` is the product name in the active language.
// Keeps no state and never throws.
QString localizeMessage(const AppLocalizations& l10n, const QString& appName, const QString& message);

// The same, or none for a message no row knows (the tool's or the system's own words).
std::optional<QString> knownMessage(const AppLocalizations& l10n, const QString& appName, const QString& message);

// A part of a sentence the screen builds (what a reader found, the cause after a colon): in
// Persian the table's text, or else the part isolated so it keeps its own order; in English as
// it is.
QString localizedPart(const AppLocalizations& l10n, const QString& appName, const QString& text);

}  // namespace vepra
