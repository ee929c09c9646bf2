/*
 * Builds the sentence shown when the computer's position can't be had, chosen by platform and then
 * by language. The English versions are single literals, while the Persian ones are joined from
 * pieces so that each system name can pass through latin.
 */
#include "features/places/presentation/no_location_text.h"

#include "ui/format/fmt.h"

namespace vepra::NoLocationText {
namespace {

// The system's own English names inside a Persian sentence, kept left to right.
QString latin(const char* text) { return QChar(ui::Fmt::kLri) + QString::fromUtf8(text) + QChar(ui::Fmt::kPdi); }

}  // namespace

// The platform is a parameter, so a caller can ask for either text on any machine. In Persian the
// quotation marks stay outside the isolated names and so follow the sentence's right-to-left
// direction.
QString noComputerLocation(const AppLocalizations& l10n, HostPlatform platform) {
    switch (platform) {
        case HostPlatform::windows:
            return l10n.isFa() ? QStringLiteral("موقعیت این کامپیوتر در دسترس نیست. در ") +
                                     latin("Settings › Privacy & security › Location") + QStringLiteral(" ویندوز، ") +
                                     latin("Location") + QStringLiteral(" و «") +
                                     latin("Let desktop apps access your location") +
                                     QStringLiteral("» را روشن کنید و دوباره امتحان کنید.")
                               : QStringLiteral(
                                     "No location for this computer. Turn on Location and “Let desktop apps access "
                                     "your location” in Windows Settings › Privacy & security › Location, then try "
                                     "again.");
        // Leaves the switch for the shared return below, which also gives the function a result
        // for a value that matches no case.
        case HostPlatform::linuxOs: break;
    }
    // Desktops on Linux hand out the location through their location service; GNOME has the switch.
    return l10n.isFa()
               ? QStringLiteral("موقعیت این کامپیوتر در دسترس نیست. ") + latin("Location Services") +
                     QStringLiteral(" را در تنظیمات میزکار روشن کنید (در ") + latin("GNOME") + QStringLiteral(": ") +
                     latin("Settings › Privacy › Location Services") + QStringLiteral(") و دوباره امتحان کنید.")
               : QStringLiteral(
                     "No location for this computer. Turn on Location Services in your desktop's "
                     "settings (in GNOME: Settings › Privacy › Location Services), then try again.");
}

}  // namespace vepra::NoLocationText
