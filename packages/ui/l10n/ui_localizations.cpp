/*
 * Hands out two immutable localization objects, each built on first use and kept for the whole
 * run. One process-wide pointer selects the current one, and Persian stands in while it is null.
 * The QLocale overloads reduce a locale to its language code first, so fa_IR and plain fa reach
 * the same object.
 */
#include "ui/l10n/ui_localizations.h"

#include "foundation/core/errors.h"

#include <QGuiApplication>
#include <QWidget>

namespace ui {
namespace {

// Not owned: setCurrent keeps just the address, so the object passed in must outlive its use as
// the current one.
const UiLocalizations* gCurrent = nullptr;

}  // namespace

// The test is on the class, not on localeName, so an object that is not a UiLocalizationsFa gets
// the English texts.
bool UiLocalizations::isFa() const { return dynamic_cast<const UiLocalizationsFa*>(this) != nullptr; }

const UiLocalizations& UiLocalizations::english() {
    static const UiLocalizationsEn en;
    return en;
}

const UiLocalizations& UiLocalizations::persian() {
    static const UiLocalizationsFa fa;
    return fa;
}

bool UiLocalizations::supports(const QString& languageCode) {
    return languageCode == QLatin1String("en") || languageCode == QLatin1String("fa");
}

bool UiLocalizations::supports(const QLocale& locale) { return supports(QLocale::languageToCode(locale.language())); }

const UiLocalizations& UiLocalizations::current() { return gCurrent ? *gCurrent : persian(); }

void UiLocalizations::setCurrent(const UiLocalizations& l10n) { gCurrent = &l10n; }

const UiLocalizations& lookupUiLocalizations(const QString& languageCode) {
    if (languageCode == QLatin1String("en")) return UiLocalizations::english();
    if (languageCode == QLatin1String("fa")) return UiLocalizations::persian();
    throw foundation::ArgumentError::withText(QStringLiteral("locale"),
                                              QStringLiteral("The kit has no texts for this locale"), languageCode);
}

const UiLocalizations& lookupUiLocalizations(const QLocale& locale) {
    return lookupUiLocalizations(QLocale::languageToCode(locale.language()));
}

QString appName(const UiLocalizations& l10n) { return pick(l10n, QStringLiteral("Vepra"), QStringLiteral("وپرا")); }

bool isRtl(const QWidget* widget) {
    return (widget ? widget->layoutDirection() : QGuiApplication::layoutDirection()) == Qt::RightToLeft;
}

}  // namespace ui
