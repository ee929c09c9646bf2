/*
 * Gives the advice to show when the computer reports no location; both wordings go to pick in one
 * call with the language object, so a change to one is made beside the other.
 */
#include "l10n/no_location_text.h"

namespace vepra::NoLocationText {

QString noComputerLocation(const AppLocalizations& l10n) {
    return pick(l10n,
                QStringLiteral("No location for this computer. Turn on Location and “Let desktop apps access your "
                               "location” in Windows Settings › Privacy & security › Location, then try again."),
                QStringLiteral("موقعیت این کامپیوتر در دسترس نیست. در Settings ‹ Privacy & security ‹ Location ویندوز، "
                               "Location و «Let desktop apps access your location» را روشن کنید و دوباره امتحان کنید."));
}

}  // namespace vepra::NoLocationText
