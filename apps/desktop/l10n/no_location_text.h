#pragma once

#include "l10n/app_localizations.h"

#include <QString>

namespace vepra::NoLocationText {

// What to do when the computer has no location of its own.
QString noComputerLocation(const AppLocalizations& l10n);

}  // namespace vepra::NoLocationText
