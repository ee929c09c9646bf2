#pragma once

#include "features/devices/domain/device.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace vepra::AppLabels {

// What a device still needs, as its row on the devices page says it.
QString deviceStateLabel(const AppLocalizations& l10n, DeviceState state);

}  // namespace vepra::AppLabels
