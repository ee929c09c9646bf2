/*
 * Picks the maps' text language by asking the active localization on each call.
 */
#include "ui/map/map_texts.h"

#include "ui/l10n/ui_localizations.h"

namespace ui {

bool mapTextsPersian() { return UiLocalizations::current().isFa(); }

}  // namespace ui
