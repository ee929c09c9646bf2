/*
 * Provides a shared English and a shared Persian localization object and keeps a pointer to the
 * active one. Both are built on first request and last until the program ends, so lookups can hand
 * out references that `setCurrent` may keep.
 */
#include "l10n/app_localizations.h"

#include "foundation/core/errors.h"
#include "ui/l10n/ui_localizations.h"

namespace vepra {
namespace {

const AppLocalizations* gCurrent = nullptr;

}  // namespace

QString UnsupportedLocaleError::toString() const {
    return QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\".").arg(locale_);
}

bool AppLocalizations::isFa() const { return dynamic_cast<const AppLocalizationsFa*>(this) != nullptr; }

const AppLocalizations& AppLocalizations::english() {
    static const AppLocalizationsEn en;
    return en;
}

const AppLocalizations& AppLocalizations::persian() {
    static const AppLocalizationsFa fa;
    return fa;
}

bool AppLocalizations::supports(const QString& languageCode) {
    return languageCode == QLatin1String("en") || languageCode == QLatin1String("fa");
}

const AppLocalizations& AppLocalizations::current() { return gCurrent ? *gCurrent : persian(); }

// Keeps the address, not a copy, so the object has to outlive every later `current()` call; a
// temporary would be accepted here too.
void AppLocalizations::setCurrent(const AppLocalizations& l10n) { gCurrent = &l10n; }

const AppLocalizations& lookupAppLocalizations(const QString& languageCode) {
    if (languageCode == QLatin1String("en")) return AppLocalizations::english();
    if (languageCode == QLatin1String("fa")) return AppLocalizations::persian();
    throw UnsupportedLocaleError(languageCode);
}

// The territory plays no part: fa_IR becomes "fa", while de_DE becomes "de" and throws.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale) {
    return lookupAppLocalizations(QLocale::languageToCode(locale.language()));
}

QString appName(const AppLocalizations& l10n) { return ui::appName(ui::lookupUiLocalizations(l10n.localeName())); }

}  // namespace vepra
