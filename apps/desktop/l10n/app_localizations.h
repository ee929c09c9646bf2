#pragma once

#include "foundation/core/errors.h"

#include <QLocale>
#include <QString>

namespace vepra {

// The application's localization object: English or Persian. It holds no texts: every text is
// written where it is used, in both languages, and chosen by `isFa`.
class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;
    virtual QString localeName() const = 0;
    // True exactly for the Persian implementation.
    bool isFa() const;

    static const AppLocalizations& english();
    static const AppLocalizations& persian();

    // Whether the application has texts for the language ("en" or "fa").
    static bool supports(const QString& languageCode);

    // The active localization, set by the application root on every change of locale together
    // with the kit's; Persian until then, as the interface starts in Persian.
    static const AppLocalizations& current();
    static void setCurrent(const AppLocalizations& l10n);

protected:
    AppLocalizations() = default;
};

class AppLocalizationsEn final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
};

class AppLocalizationsFa final : public AppLocalizations {
public:
    QString localeName() const override { return QStringLiteral("fa"); }
};

// Asking for a language the application has no texts for: a programming error, since the
// application only ever asks for the two it supports.
class UnsupportedLocaleError : public foundation::Error {
public:
    explicit UnsupportedLocaleError(QString locale) : locale_(std::move(locale)) {}
    QString toString() const override;

private:
    QString locale_;
};

// The object for a language code; any other code than "en" or "fa" is a programming error.
const AppLocalizations& lookupAppLocalizations(const QString& languageCode);
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The Persian text when the active localization is Persian, else the English one.
inline QString T(const QString& en, const QString& fa) { return AppLocalizations::current().isFa() ? fa : en; }
inline QString pick(const AppLocalizations& l10n, const QString& en, const QString& fa) {
    return l10n.isFa() ? fa : en;
}

// The product name in the language: "Vepra" or "وپرا".
QString appName(const AppLocalizations& l10n);

}  // namespace vepra
