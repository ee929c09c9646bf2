// The help shown when the computer has no location of its own, for each platform.
#include "features/places/presentation/no_location_text.h"
#include "features/toolchain/data/host_platform.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

// Passes the platform in explicitly, so both wordings are checked on whichever system the tests
// run.
TEST(NoLocationText, NamesThePlatformsOwnPlaceForLocationSettings) {
    using P = HostPlatform;
    EXPECT_EQ(NoLocationText::noComputerLocation(AppLocalizations::english(), P::windows),
              "No location for this computer. Turn on Location and “Let desktop apps access your location” in Windows "
              "Settings › Privacy & security › Location, then try again.");
    // U+2066 and U+2069 open and close a left-to-right isolate. They keep the English setting
    // names in their own order inside the right-to-left sentence, and the text must carry them at
    // exactly these places.
    const QString lri(QChar(0x2066)), pdi(QChar(0x2069));
    EXPECT_EQ(NoLocationText::noComputerLocation(AppLocalizations::persian(), P::windows),
              "موقعیت این کامپیوتر در دسترس نیست. در " + lri + "Settings › Privacy & security › Location" + pdi +
                  " ویندوز، " + lri + "Location" + pdi + " و «" + lri + "Let desktop apps access your location" + pdi +
                  "» را روشن کنید و دوباره امتحان کنید.");
    for (const auto* l10n : {&AppLocalizations::english(), &AppLocalizations::persian()}) {
        const QString onLinux = NoLocationText::noComputerLocation(*l10n, P::linuxOs);
        // Windows is looked for in both spellings, because the Persian text writes the name in its
        // own script.
        EXPECT_FALSE(onLinux.contains("Windows") || onLinux.contains("ویندوز")) << onLinux.toStdString();
        EXPECT_TRUE(onLinux.contains("Location Services")) << onLinux.toStdString();
    }
    EXPECT_EQ(
        NoLocationText::noComputerLocation(AppLocalizations::english(), P::linuxOs),
        "No location for this computer. Turn on Location Services in your desktop's settings (in GNOME: Settings › "
        "Privacy › Location Services), then try again.");
    // This build says its own platform's.
    EXPECT_EQ(NoLocationText::noComputerLocation(AppLocalizations::english()),
              NoLocationText::noComputerLocation(AppLocalizations::english(), currentHostPlatform()));
#ifndef Q_OS_WIN
    // Left out on Windows, where the text rightly names it.
    EXPECT_FALSE(NoLocationText::noComputerLocation(AppLocalizations::english()).contains("Windows"));
#endif
}

// The opening sentence is checked without a platform argument, so it has to hold on each system
// that runs the test.
TEST(NoLocationText, BeginsWithWhatIsMissingInBothLanguages) {
    EXPECT_TRUE(
        NoLocationText::noComputerLocation(AppLocalizations::english()).startsWith("No location for this computer."));
    EXPECT_TRUE(NoLocationText::noComputerLocation(AppLocalizations::persian())
                    .startsWith("موقعیت این کامپیوتر در دسترس نیست."));
}

}  // namespace
}  // namespace vepra
