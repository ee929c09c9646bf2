/*
 * Builds argument lists for pymobiledevice3 and starts nothing. In a location command,
 * locationPrefix() picks the command group and target() the option that names the phone, with the
 * subcommand's word between them; both must be given the same route. The UDID is checked as the
 * list is built, so a bad one throws and no partial list gets out.
 */
#include "features/toolchain/data/pmd3.h"

#include "features/toolchain/data/command_line_safety.h"
#include "foundation/core/errors.h"
#include "foundation/core/number_text.h"

#include <cmath>

namespace vepra {
namespace {

const QString& checkedUdid(const QString& udid) {
    if (!isSafeUdid(udid)) {
        throw foundation::ArgumentError::withText(QStringLiteral("udid"), QStringLiteral("Not a device UDID"), udid);
    }
    return udid;
}

// NaN and the infinities are refused before formatting, since they name no place; `name` tells the
// caller which of the two coordinates was wrong.
QString coordinate(double value, const char* name) {
    if (!std::isfinite(value)) {
        throw foundation::ArgumentError::withNumber(QString::fromLatin1(name), QStringLiteral("Not a finite number"),
                                                    value);
    }
    return foundation::numberText(value);
}

// Clearing on the lockdown route gives "developer simulate-location clear --udid X"; on the
// userspace route it is "developer dvt simulate-location clear --userspace --udid X".
QStringList locationPrefix(Pmd3Route route) {
    if (route == Pmd3Route::lockdown) return {QStringLiteral("developer"), QStringLiteral("simulate-location")};
    return {QStringLiteral("developer"), QStringLiteral("dvt"), QStringLiteral("simulate-location")};
}

QStringList target(const QString& udid, Pmd3Route route) {
    switch (route) {
        // Here the UDID is the value of --tunnel itself, so no --udid follows.
        case Pmd3Route::tunneld: return {QStringLiteral("--tunnel"), checkedUdid(udid)};
        case Pmd3Route::userspace: return {QStringLiteral("--userspace"), QStringLiteral("--udid"), checkedUdid(udid)};
        // Leaves the switch for the return below, which also gives the function a result for a
        // value outside the enumerators.
        case Pmd3Route::lockdown: break;
    }
    return {QStringLiteral("--udid"), checkedUdid(udid)};
}

}  // namespace

QStringList Pmd3::set(const QString& udid, Pmd3Route route, double lat, double lng) {
    const QString latText = coordinate(lat, "lat");
    const QString lngText = coordinate(lng, "lng");
    // "--" ends the options, so a negative coordinate such as -0.12 is not read as a flag. The
    // target's options must therefore stand before it.
    return locationPrefix(route) << QStringLiteral("set") << target(udid, route) << QStringLiteral("--") << latText
                                 << lngText;
}

QStringList Pmd3::playGpx(const QString& udid, const QString& path, Pmd3Route route) {
    QStringList args = locationPrefix(route) << QStringLiteral("play") << target(udid, route) << path;
    // The number is positional, so it has to come directly after the path.
    if (route == Pmd3Route::lockdown) args << QStringLiteral("0");
    return args;
}

QStringList Pmd3::clear(const QString& udid, Pmd3Route route) {
    return locationPrefix(route) << QStringLiteral("clear") << target(udid, route);
}

QStringList Pmd3::developerModeStatus(const QString& udid) {
    // The Developer Mode commands take no route and name the phone by --udid alone.
    return {QStringLiteral("amfi"), QStringLiteral("developer-mode-status"), QStringLiteral("--udid"),
            checkedUdid(udid)};
}

QStringList Pmd3::revealDeveloperMode(const QString& udid) {
    return {QStringLiteral("amfi"), QStringLiteral("reveal-developer-mode"), QStringLiteral("--udid"),
            checkedUdid(udid)};
}

QStringList Pmd3::enableDeveloperMode(const QString& udid) {
    return {QStringLiteral("amfi"), QStringLiteral("enable-developer-mode"), QStringLiteral("--udid"),
            checkedUdid(udid)};
}

QStringList Pmd3::lockdownInfo(const QString& udid) {
    return {QStringLiteral("lockdown"), QStringLiteral("info"), QStringLiteral("--udid"), checkedUdid(udid)};
}

QStringList Pmd3::listDeviceIds(bool network) {
    // One flag or the other is always sent, so phones on USB and on the network need two separate
    // calls.
    return {QStringLiteral("usbmux"), QStringLiteral("list"), QStringLiteral("--simple"),
            network ? QStringLiteral("--network") : QStringLiteral("--usb")};
}

QStringList Pmd3::autoMount(const QString& udid, Pmd3Route route) {
    // The type is spelled out because a bare braced list cannot be the left side of <<.
    return QStringList{QStringLiteral("mounter"), QStringLiteral("auto-mount")} << target(udid, route);
}

QStringList Pmd3::listDevices() { return {QStringLiteral("usbmux"), QStringLiteral("list")}; }

QStringList Pmd3::version() { return {QStringLiteral("version")}; }

QStringList Pmd3::tunnelService(bool daemonize) {
    QStringList args{QStringLiteral("remote"), QStringLiteral("tunneld")};
    if (daemonize) args << QStringLiteral("-d");
    return args;
}

}  // namespace vepra
