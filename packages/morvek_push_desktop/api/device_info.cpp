/*
 * Fills one DeviceInfo from the running system: the application version split at its "+", then
 * language, country, system version, model and machine id. Windows answers through QLocale and the
 * registry, other desktops through the locale environment variables and QSysInfo. There
 * desktopLocaleName picks the variable and localeFieldsOf turns its text into language and
 * country. A country the system does not name stays unset rather than empty.
 */
#include "morvek_push_desktop/api/device_info.h"

#include <QCoreApplication>
#include <QLocale>
#include <QOperatingSystemVersion>
#include <QSettings>
#include <QSysInfo>

namespace morvek_push {

// Cuts the modifier, then the codeset, and splits the rest at "_": "pt_br.UTF-8@x" becomes
// "pt_br", then language "pt" and country "BR".
LocaleFields localeFieldsOf(const QString& posixName) {
    // language[_TERRITORY][.codeset][@modifier]
    QString name = posixName.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0).trimmed();
    // Tested after the cuts, so "C.UTF-8" counts as "C" too.
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) {
        return {QStringLiteral("en"), std::nullopt};
    }
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    LocaleFields fields;
    fields.language = name.section(QLatin1Char('_'), 0, 0).toLower();
    const QString territory = name.section(QLatin1Char('_'), 1, 1);
    if (!territory.isEmpty()) fields.country = territory.toUpper();
    return fields;
}

QString desktopLocaleName() {
    // A variable set to an empty string counts as unset, so the search moves on to the next one.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) return value;
    }
    return QString();
}

DeviceInfo readDeviceInfo() {
    DeviceInfo info;
    const QString full = QCoreApplication::applicationVersion();
    // "1.4.0+27" gives version "1.4.0" and build "27"; with no "+" the whole text is the version
    // and the build stays unset.
    const qsizetype plus = full.indexOf(QLatin1Char('+'));
    info.appVersion = plus < 0 ? full : full.left(plus);
    if (plus >= 0) info.appBuild = full.mid(plus + 1);
#ifdef Q_OS_WIN
    // Windows always names a region with the user's locale.
    const QLocale locale = QLocale::system();
    info.language = QLocale::languageToCode(locale.language());
    if (locale.territory() != QLocale::AnyTerritory) {
        const QString code = QLocale::territoryToCode(locale.territory());
        if (!code.isEmpty()) info.country = code;
    }
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    info.osVersion = QStringLiteral("%1.%2.%3").arg(os.majorVersion()).arg(os.minorVersion()).arg(os.microVersion());
    // The 64-bit view is named so that a 32-bit build reads the same key instead of its redirected
    // one.
    QSettings version(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                      QSettings::Registry64Format);
    const QString product = version.value(QStringLiteral("ProductName")).toString();
    if (!product.isEmpty()) info.deviceModel = product;
    QSettings sqm(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient"), QSettings::Registry64Format);
    info.machineId = sqm.value(QStringLiteral("MachineId")).toString();
#else
    // Not QLocale::system(): it invents a country for a language-only locale (fa gives IR) and
    // calls the C locale's language "C".
    const LocaleFields fields = localeFieldsOf(desktopLocaleName());
    info.language = fields.language;
    info.country = fields.country;
    info.osVersion = QSysInfo::kernelVersion();
    info.deviceModel = QSysInfo::prettyProductName();
    info.machineId = QString::fromLatin1(QSysInfo::machineUniqueId());
#endif
    return info;
}

}  // namespace morvek_push
