#pragma once

#include <QLocale>
#include <QString>

class QWidget;

namespace ui {

// The kit's localization object: English or Persian. It carries only its locale name; each kit
// text is written in both languages where it is used and chosen by `isFa`.
class UiLocalizations {
public:
    virtual ~UiLocalizations() = default;
    virtual QString localeName() const = 0;
    // True for the Persian implementation: the one test by which every kit text is chosen.
    bool isFa() const;

    // The objects of the two languages; they live for the whole run.
    static const UiLocalizations& english();
    static const UiLocalizations& persian();

    // Whether the kit has texts for the locale's language ("en" or "fa").
    static bool supports(const QLocale& locale);
    static bool supports(const QString& languageCode);

    // The active localization of the process, set by the application root whenever the locale
    // changes; Persian until then, as the interface starts in Persian.
    static const UiLocalizations& current();
    static void setCurrent(const UiLocalizations& l10n);

protected:
    UiLocalizations() = default;
};

class UiLocalizationsEn final : public UiLocalizations {
public:
    QString localeName() const override { return QStringLiteral("en"); }
};

class UiLocalizationsFa final : public UiLocalizations {
public:
    QString localeName() const override { return QStringLiteral("fa"); }
};

// The kit's object for a language code; any code other than "en" or "fa" is a programming error
// (ArgumentError naming the locale).
const UiLocalizations& lookupUiLocalizations(const QString& languageCode);
const UiLocalizations& lookupUiLocalizations(const QLocale& locale);

// The Persian text when the localization is Persian, else the English one.
inline QString pick(const UiLocalizations& l10n, const QString& en, const QString& fa) { return l10n.isFa() ? fa : en; }

// "Vepra" in English, "وپرا" in Persian.
QString appName(const UiLocalizations& l10n);

// Whether the widget's (or, without one, the application's) layout direction is right to left.
bool isRtl(const QWidget* widget = nullptr);

}  // namespace ui
