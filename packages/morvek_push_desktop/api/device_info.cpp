#include "morvek_push_desktop/api/device_info.h"

#include <QCoreApplication>
#include <QLocale>
#include <QOperatingSystemVersion>
#include <QSettings>
#include <QSysInfo>

namespace morvek_push {

DeviceInfo readDeviceInfo() {
    DeviceInfo info;
    info.appVersion = QCoreApplication::applicationVersion();
    const QLocale locale = QLocale::system();
    info.language = QLocale::languageToCode(locale.language());
    if (locale.territory() != QLocale::AnyTerritory) {
        const QString code = QLocale::territoryToCode(locale.territory());
        if (!code.isEmpty()) info.country = code;
    }
#ifdef Q_OS_WIN
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    info.osVersion = QStringLiteral("%1.%2.%3").arg(os.majorVersion()).arg(os.minorVersion()).arg(os.microVersion());
    QSettings version(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                      QSettings::Registry64Format);
    const QString product = version.value(QStringLiteral("ProductName")).toString();
    if (!product.isEmpty()) info.deviceModel = product;
    QSettings sqm(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient"), QSettings::Registry64Format);
    info.machineId = sqm.value(QStringLiteral("MachineId")).toString();
#else
    info.osVersion = QSysInfo::kernelVersion();
    info.deviceModel = QSysInfo::prettyProductName();
    info.machineId = QString::fromLatin1(QSysInfo::machineUniqueId());
#endif
    return info;
}

}  // namespace morvek_push
