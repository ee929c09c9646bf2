/*
 * Collects facts about the machine and the application for reports. The two loaders return JSON
 * objects built from the Windows registry or QSysInfo, and from the application's own properties;
 * the remaining functions return the Qt version, locale and time zone as text.
 */
#include "morvek_trace/platform/device_platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QSysInfo>

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace morvek_trace {

using foundation::Json;
using foundation::toStdString;

namespace {

qint64 totalMemoryMb() {
#if defined(Q_OS_WIN)
    MEMORYSTATUSEX status{};
    // Windows requires the structure's size to be set before the call, which fails otherwise.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return static_cast<qint64>(status.ullTotalPhys / (1024ull * 1024ull));
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot determine; the resulting 0 means unknown.
    if (pages <= 0 || pageSize <= 0) return 0;
    // Widening before the multiplication avoids overflow where long has 32 bits. For example,
    // 4194304 pages of 4096 bytes give 16384 MB.
    return static_cast<qint64>(static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize) /
                               (1024ull * 1024ull));
#endif
}

}  // namespace

QCoro::Task<std::optional<Json>> loadDeviceInfo() {
    Json info = Json::object();
#if defined(Q_OS_WIN)
    QSettings version(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                      QSettings::NativeFormat);
    QString name = version.value(QStringLiteral("ProductName")).toString().trimmed();
    info["os_name"] = toStdString(name.isEmpty() ? QStringLiteral("Windows") : name);
    info["os_version"] = toStdString(version.value(QStringLiteral("DisplayVersion")).toString());
    bool ok = false;
    const qint64 build = version.value(QStringLiteral("CurrentBuildNumber")).toString().toLongLong(&ok);
    // A build number that is missing or does not parse becomes an empty text, not 0.
    info["os_build"] = ok ? toStdString(QString::number(build)) : std::string();
#else
    // No build number here: the entry is dropped as empty.
    info["os_name"] = toStdString(QSysInfo::prettyProductName());
    info["os_version"] = toStdString(QSysInfo::productVersion());
    info["os_build"] = std::string();
#endif
    // An unknown size is left out, so no report claims zero memory.
    if (const qint64 mb = totalMemoryMb(); mb > 0) info["total_memory_mb"] = mb;
    co_return info;
}

QCoro::Task<std::optional<Json>> loadAppInfo() {
    // The application version is "<version>+<build>", as the release text shows it.
    const QString full = QCoreApplication::applicationVersion();
    // Splits at the first plus sign: "1.2.0+45" gives version "1.2.0" and build "45". Without a
    // plus sign, the whole text is the version and the build is empty.
    const qsizetype plus = full.indexOf(QLatin1Char('+'));
    Json info = Json::object();
    info["version"] = toStdString(plus < 0 ? full : full.left(plus));
    info["build_number"] = toStdString(plus < 0 ? QString() : full.mid(plus + 1));
    info["package_name"] = toStdString(QCoreApplication::organizationDomain());
    info["app_name"] = toStdString(QCoreApplication::applicationName());
    co_return info;
}

QString runtimeVersionText() { return QString::fromLatin1(qVersion()); }

QString primaryLocaleTag() { return QLocale::system().bcp47Name(); }

// The abbreviation applies to the current moment, so it can change with daylight saving time.
QString timeZoneName() { return QDateTime::currentDateTime().timeZoneAbbreviation(); }

}  // namespace morvek_trace
