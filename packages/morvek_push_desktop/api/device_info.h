#pragma once

#include <QString>

#include <optional>

namespace morvek_push {

// What the registration tells the push service about this computer and this build.
struct DeviceInfo {
    QString appVersion;
    std::optional<QString> appBuild;  // sent only when it reads as a whole number
    QString language;                 // the system locale's language code
    std::optional<QString> country;   // its country code, when it has one
    std::optional<QString> osVersion;
    std::optional<QString> deviceModel;
    QString machineId;  // empty when unknown
};

// Reads the system: on Windows the version information and the registry, elsewhere the
// nearest equivalents, so registration works on every desktop. The application version is
// "<version>+<build>", as the release text writes it.
DeviceInfo readDeviceInfo();

struct LocaleFields {
    QString language;
    std::optional<QString> country;
    bool operator==(const LocaleFields&) const = default;
};

// A POSIX locale name as the desktop has it: "fa_IR.UTF-8" is fa in IR, "fa" is fa with no
// country, "C" and "POSIX" (and no name) are untranslated English with no country.
LocaleFields localeFieldsOf(const QString& posixName);
// The locale whose language the desktop's programs speak: LC_ALL, else LC_MESSAGES, else LANG.
QString desktopLocaleName();

}  // namespace morvek_push
