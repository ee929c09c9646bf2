/*
 * Turns a phone's platform and state into fixed text, and derives from a Device's own fields how
 * an iPhone is reached and which line describes the phone. Both state functions switch over the
 * same enum and leave `unknown` to the return after the switch, which also catches a value outside
 * the enum. The text is English only and nothing here keeps state, so a result depends on the
 * arguments and fields alone.
 */
#include "features/devices/domain/device.h"

namespace vepra {

QString devicePlatformName(DevicePlatform platform) {
    return platform == DevicePlatform::ios ? QStringLiteral("ios") : QStringLiteral("android");
}

QString deviceStateName(DeviceState state) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a state is added; until it gets its own case it comes out as "unknown".
    switch (state) {
        case DeviceState::ready: return QStringLiteral("ready");
        case DeviceState::developerModeOff: return QStringLiteral("developerModeOff");
        case DeviceState::needsTrust: return QStringLiteral("needsTrust");
        case DeviceState::trustRefused: return QStringLiteral("trustRefused");
        case DeviceState::locked: return QStringLiteral("locked");
        case DeviceState::iosVersionUnknown: return QStringLiteral("iosVersionUnknown");
        case DeviceState::usbDebugging: return QStringLiteral("usbDebugging");
        case DeviceState::noPermission: return QStringLiteral("noPermission");
        case DeviceState::offline: return QStringLiteral("offline");
        case DeviceState::connecting: return QStringLiteral("connecting");
        case DeviceState::otherMode: return QStringLiteral("otherMode");
        case DeviceState::noSerial: return QStringLiteral("noSerial");
        case DeviceState::appMissing: return QStringLiteral("appMissing");
        case DeviceState::unknown: break;
    }
    return QStringLiteral("unknown");
}

QString deviceStateDescription(DeviceState state) {
    switch (state) {
        case DeviceState::ready: return QStringLiteral("Ready");
        case DeviceState::developerModeOff: return QStringLiteral("Developer Mode is off");
        case DeviceState::needsTrust: return QStringLiteral("Tap Trust on the device");
        case DeviceState::trustRefused: return QStringLiteral("The phone refused to trust this computer");
        case DeviceState::locked: return QStringLiteral("Unlock the phone");
        case DeviceState::iosVersionUnknown: return QStringLiteral("The iPhone did not tell its iOS version");
        case DeviceState::usbDebugging: return QStringLiteral("Allow USB debugging on the phone");
        case DeviceState::noPermission: return QStringLiteral("No permission to use the phone over USB");
        case DeviceState::offline: return QStringLiteral("adb reports the phone offline");
        case DeviceState::connecting: return QStringLiteral("adb is still connecting to the phone");
        case DeviceState::otherMode: return QStringLiteral("The phone is not running Android");
        case DeviceState::noSerial: return QStringLiteral("adb could not read the phone's serial number");
        case DeviceState::appMissing: return QStringLiteral("Vepra app not installed");
        case DeviceState::unknown: break;
    }
    return QStringLiteral("Checking\u2026");
}

bool Device::isIos17OrLater() const {
    if (platform != DevicePlatform::ios) return false;
    // The part before the first dot decides: "17.4" gives 17 and true, "16.7.2" gives 16 and
    // false. The "?" of a phone that told no version is not a number, so `ok` is false and so is
    // the answer; false therefore does not prove an older iOS.
    const QString major = osVersion.section(QLatin1Char('.'), 0, 0);
    bool ok = false;
    const long long n = major.toLongLong(&ok);
    return ok && n > 16;
}

Pmd3Route Device::pmd3Route() const {
    // An Android version such as "14" must not get past this line: the rule below sees only the
    // version string and cannot tell the platforms apart.
    if (platform != DevicePlatform::ios) return Pmd3Route::lockdown;
    return pmd3RouteForIos(osVersion);
}

QString Device::subtitle() const {
    // The version goes in as it stands, so an iPhone that told none reads "iOS ? · USB".
    return (platform == DevicePlatform::ios ? QStringLiteral("iOS") : QStringLiteral("Android")) + QLatin1Char(' ') +
           osVersion + QStringLiteral(" \u00b7 ") + connection;
}

}  // namespace vepra
