#pragma once

#include "features/toolchain/data/host_platform.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace vepra::NoLocationText {

// What to do when the computer has no location of its own: where the platform keeps its location
// settings.
QString noComputerLocation(const AppLocalizations& l10n, HostPlatform platform = currentHostPlatform());

}  // namespace vepra::NoLocationText
