#pragma once

#include "features/directions/domain/directions_state.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace vepra::AppLabels {

// "Start", "Pickup" or "Destination" by the end's name; any other name reads as the destination.
QString directionsEndLabel(const AppLocalizations& l10n, DirectionsEnd end);

}  // namespace vepra::AppLabels

namespace vepra {

// The hint under the form and the caption over the map, naming the stop a click sets.
QString pickingHint(DirectionsEnd end);
QString pickingCaption(DirectionsEnd end);

}  // namespace vepra
