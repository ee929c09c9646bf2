/*
 * Maps a phone's state to a short text in English or Persian, chosen by the localizations object
 * passed in, not by a global language. It keeps no state, so a caller that shows the text has to
 * ask again after a language change.
 */
#include "features/devices/presentation/device_state_label.h"

namespace vepra::AppLabels {

// The switch has no default on purpose of checking: a compiler that warns about unhandled enum
// values can then point at a state added without a text.
QString deviceStateLabel(const AppLocalizations& l10n, DeviceState state) {
    switch (state) {
        case DeviceState::ready: return pick(l10n, QStringLiteral("Ready"), QStringLiteral("آماده"));
        case DeviceState::developerModeOff:
            return pick(l10n, QStringLiteral("Developer Mode is off"), QStringLiteral("Developer Mode خاموش است"));
        case DeviceState::needsTrust:
            return pick(l10n, QStringLiteral("Tap Trust on the device"), QStringLiteral("روی دستگاه Trust را بزنید"));
        case DeviceState::trustRefused:
            return pick(l10n, QStringLiteral("Trust was refused"), QStringLiteral("اعتماد رد شد"));
        case DeviceState::locked:
            return pick(l10n, QStringLiteral("Unlock the phone"), QStringLiteral("قفل گوشی را باز کنید"));
        case DeviceState::iosVersionUnknown:
            return pick(l10n, QStringLiteral("iOS version unknown"),
                        QStringLiteral("نسخه‌ی iOS معلوم نیست"));
        case DeviceState::usbDebugging:
            return pick(l10n, QStringLiteral("Allow USB debugging on the phone"),
                        QStringLiteral("روی گوشی اجازه‌ی اشکال‌زدایی USB را بدهید"));
        case DeviceState::noPermission:
            return pick(l10n, QStringLiteral("No permission to use the phone over USB"),
                        QStringLiteral("اجازه‌ی استفاده از گوشی از راه USB نیست"));
        case DeviceState::offline: return pick(l10n, QStringLiteral("Offline"), QStringLiteral("در دسترس adb نیست"));
        case DeviceState::connecting:
            return pick(l10n, QStringLiteral("Connecting…"), QStringLiteral("در حال وصل شدن…"));
        case DeviceState::otherMode:
            return pick(l10n, QStringLiteral("Not running Android"),
                        QStringLiteral("اندروید اجرا نمی‌شود"));
        case DeviceState::noSerial:
            return pick(l10n, QStringLiteral("No serial number"),
                        QStringLiteral("شماره‌ی سریال ندارد"));
        // The application's name is put in at run time, and the word order differs: it stands in
        // the middle of the Persian sentence but opens the English one. That is why this case
        // joins the parts itself instead of using pick().
        case DeviceState::appMissing:
            return l10n.isFa() ? QStringLiteral("برنامه‌ی ") + appName(l10n) + QStringLiteral(" نصب نیست")
                               : appName(l10n) + QStringLiteral(" app not installed");
        case DeviceState::unknown: return pick(l10n, QStringLiteral("Checking…"), QStringLiteral("در حال بررسی…"));
    }
    // Reached just for a value outside the cases above, such as a number cast to the enum; the
    // caller then gets a null string.
    return QString();
}

}  // namespace vepra::AppLabels
