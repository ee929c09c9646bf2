// What a device row says a phone still needs, in both languages.
#include "features/devices/presentation/device_state_label.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vepra {
namespace {

// Asks for the label with an explicit localization object, so no app has to run and no current
// language has to be set.
TEST(DeviceStateLabel, EveryStateInBothLanguages) {
    using D = DeviceState;
    // The loop covers just the states listed here, so a new DeviceState needs its own line. The
    // unknown state reads "Checking…" at this level; the page shows "Could not check" for it once
    // no scan runs.
    const std::tuple<D, const char*, const char*> states[] = {
        {D::ready, "Ready", "آماده"},
        {D::developerModeOff, "Developer Mode is off", "Developer Mode خاموش است"},
        {D::needsTrust, "Tap Trust on the device", "روی دستگاه Trust را بزنید"},
        {D::trustRefused, "Trust was refused", "اعتماد رد شد"},
        {D::locked, "Unlock the phone", "قفل گوشی را باز کنید"},
        {D::iosVersionUnknown, "iOS version unknown", "نسخه‌ی iOS معلوم نیست"},
        {D::usbDebugging, "Allow USB debugging on the phone",
         "روی گوشی اجازه‌ی اشکال‌زدایی USB را بدهید"},
        {D::noPermission, "No permission to use the phone over USB",
         "اجازه‌ی استفاده از گوشی از راه USB نیست"},
        {D::offline, "Offline", "در دسترس adb نیست"},
        {D::connecting, "Connecting…", "در حال وصل شدن…"},
        {D::otherMode, "Not running Android", "اندروید اجرا نمی‌شود"},
        {D::noSerial, "No serial number", "شماره‌ی سریال ندارد"},
        {D::appMissing, "Vepra app not installed", "برنامه‌ی وپرا نصب نیست"},
        {D::unknown, "Checking…", "در حال بررسی…"},
    };
    // The expected texts are UTF-8 bytes. They go through fromUtf8 because the Persian letters and
    // the "…" would be garbled if read as Latin-1.
    for (const auto& [state, e, f] : states) {
        EXPECT_EQ(AppLabels::deviceStateLabel(AppLocalizations::english(), state), QString::fromUtf8(e));
        EXPECT_EQ(AppLabels::deviceStateLabel(AppLocalizations::persian(), state), QString::fromUtf8(f));
    }
}

}  // namespace
}  // namespace vepra
