#include "features/toolchain/data/pmd3.h"

#include "features/toolchain/data/command_line_safety.h"
#include "foundation/core/errors.h"
#include "foundation/core/number_text.h"

#include <cmath>

namespace vepra {
namespace {

const QString& checkedUdid(const QString& udid) {
    if (!isSafeUdid(udid)) {
        throw route_core::ArgumentError::withText(QStringLiteral("udid"), QStringLiteral("Not a device UDID"), udid);
    }
    return udid;
}

QString coordinate(double value, const char* name) {
    if (!std::isfinite(value)) {
        throw route_core::ArgumentError::withNumber(QString::fromLatin1(name), QStringLiteral("Not a finite number"),
                                                    value);
    }
    return route_core::numberText(value);
}

QStringList locationPrefix(bool tunnel) {
    if (tunnel) return {QStringLiteral("developer"), QStringLiteral("dvt"), QStringLiteral("simulate-location")};
    return {QStringLiteral("developer"), QStringLiteral("simulate-location")};
}

QStringList target(const QString& udid, bool tunnel) {
    return {tunnel ? QStringLiteral("--tunnel") : QStringLiteral("--udid"), checkedUdid(udid)};
}

}  // namespace

QStringList Pmd3::set(const QString& udid, bool tunnel, double lat, double lng) {
    const QString latText = coordinate(lat, "lat");
    const QString lngText = coordinate(lng, "lng");
    return locationPrefix(tunnel) << QStringLiteral("set") << target(udid, tunnel) << QStringLiteral("--") << latText
                                  << lngText;
}

QStringList Pmd3::playGpx(const QString& udid, const QString& path, bool tunnel) {
    QStringList args = locationPrefix(tunnel) << QStringLiteral("play") << target(udid, tunnel) << path;
    if (!tunnel) args << QStringLiteral("0");
    return args;
}

QStringList Pmd3::clear(const QString& udid, bool tunnel) {
    return locationPrefix(tunnel) << QStringLiteral("clear") << target(udid, tunnel);
}

QStringList Pmd3::developerModeStatus(const QString& udid) {
    return {QStringLiteral("amfi"), QStringLiteral("developer-mode-status"), QStringLiteral("--udid"),
            checkedUdid(udid)};
}

QStringList Pmd3::autoMount(const QString& udid, bool tunnel) {
    return QStringList{QStringLiteral("mounter"), QStringLiteral("auto-mount")} << target(udid, tunnel);
}

}  // namespace vepra
