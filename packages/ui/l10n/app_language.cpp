/*
 * Maps the language choice to its stored name and back; the reverse search compares against
 * appLanguageName, so each name is spelled in one place.
 */
#include "ui/l10n/app_language.h"

namespace ui {

QString appLanguageName(AppLanguage language) {
    switch (language) {
        case AppLanguage::system: return QStringLiteral("system");
        case AppLanguage::fa: return QStringLiteral("fa");
        case AppLanguage::en: return QStringLiteral("en");
    }
    return QStringLiteral("fa");
}

AppLanguage appLanguageFromName(const std::optional<QString>& name) {
    if (!name) return AppLanguage::fa;
    // A new language must also be added to kAllAppLanguages, or its stored name reads back as
    // `fa`.
    for (AppLanguage value : kAllAppLanguages) {
        if (appLanguageName(value) == *name) return value;
    }
    return AppLanguage::fa;
}

}  // namespace ui
