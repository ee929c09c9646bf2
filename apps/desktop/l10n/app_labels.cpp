/*
 * Words domain values for the screens in English or Persian, as the localization object passed in
 * decides. Plain labels are chosen from fixed pairs, and the longer titles and summaries are
 * joined from such labels and formatted numbers. Failure texts from lower layers go through the
 * message translation first. The ui::Fmt formatters are called without the localization object, so
 * the kit's own language has to be switched along with it.
 */
#include "l10n/app_labels.h"

#include "failures/phone_failures.h"
#include "foundation/core/number_text.h"
#include "l10n/localize_message.h"
#include "route_core/parse/route_parse_exception.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_l10n_format.h"

#include <chrono>

namespace vepra::AppLabels {

using route_core::ScenarioKind;

QString speedLabel(const AppLocalizations& l10n, const route_core::SpeedProfile& speed) {
    struct Row {
        const char* label;
        const char16_t* persian;
    };
    // The English label is also the lookup key, matched exactly and with case. A preset renamed
    // elsewhere without its row here would show in English inside the Persian interface.
    static const Row rows[] = {
        {"Walk", u"پیاده"}, {"Bike", u"دوچرخه"}, {"Car", u"خودرو"}, {"Truck", u"کامیون"}, {"Custom", u"دلخواه"},
    };
    for (const Row& row : rows) {
        if (speed.label == QLatin1String(row.label)) {
            return l10n.isFa() ? QString::fromUtf16(row.persian) : speed.label;
        }
    }
    return speed.label;
}

QString scenarioLabel(const AppLocalizations& l10n, ScenarioKind kind) {
    switch (kind) {
        case ScenarioKind::jitter: return pick(l10n, QStringLiteral("Jitter"), QStringLiteral("لرزش"));
        case ScenarioKind::accuracy: return pick(l10n, QStringLiteral("Poor accuracy"), QStringLiteral("دقت پایین"));
        case ScenarioKind::drift: return pick(l10n, QStringLiteral("Drift"), QStringLiteral("رانش"));
        case ScenarioKind::signalLoss: return pick(l10n, QStringLiteral("Signal loss"), QStringLiteral("قطع سیگنال"));
        case ScenarioKind::staleTimestamps:
            return pick(l10n, QStringLiteral("Stale timestamps"), QStringLiteral("زمان قدیمی"));
        case ScenarioKind::teleport: return pick(l10n, QStringLiteral("Teleport"), QStringLiteral("پرش"));
    }
    // Reached only by a value outside the enumerators above. Leaving out a default case lets the
    // compiler warn when a kind is added without a label.
    return QString();
}

QString scenarioTitle(const AppLocalizations& l10n, const route_core::Scenario& scenario) {
    const QString seconds = l10n.isFa() ? QStringLiteral(" ثانیه") : QStringLiteral(" s");
    const QString label = scenarioLabel(l10n, scenario.kind);
    // The cast cuts toward zero, so a duration of 1.9 s is shown as 1.
    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(scenario.duration).count();
    const QString time = QString::number(wholeSeconds) + seconds;
    // The unit picks how the amount is written. Any unit but "m" or "s" leaves the amount empty,
    // which suits the signal loss title, as it doesn't use one.
    const QString unit = route_core::scenarioKindUnit(scenario.kind);
    QString amount;
    if (unit == QLatin1String("m")) {
        // Persian names the unit in words, as it does the seconds beside it.
        amount = l10n.isFa() ? QString::number(foundation::roundHalfAway(scenario.amount)) + QStringLiteral(" متر")
                             : ui::Fmt::meters(scenario.amount);
    } else if (unit == QLatin1String("s")) {
        amount = QString::number(foundation::roundHalfAway(scenario.amount)) + seconds;
    }
    const QString separator = l10n.isFa() ? QStringLiteral("، ") : QStringLiteral(", ");
    // Signal loss shows just its duration and a teleport just its amount. A new kind would fall to
    // the default and show both.
    switch (scenario.kind) {
        case ScenarioKind::signalLoss: return label + separator + time;
        case ScenarioKind::teleport: return label + QLatin1Char(' ') + amount;
        default: return label + QLatin1Char(' ') + amount + separator + time;
    }
}

QString routeSummary(const AppLocalizations& l10n, const route_core::SavedRoute& route) {
    QString format = route_core::routeFormatLabel(route.format);
    // This asks for the interface's direction, not for the language of `l10n`. The two marks must
    // stay paired: an isolate left open would run on over the dot and the stop count.
    if (ui::Fmt::rtl()) format = QChar(ui::Fmt::kLri) + format + QChar(ui::Fmt::kPdi);
    const QString dot = QStringLiteral(" \u00B7 ");
    return ui::Fmt::km(route.distanceMeters) + dot + format + dot +
           ui::stops(ui::lookupUiLocalizations(l10n.localeName()), static_cast<long long>(route.stops.size()));
}

QString rerouteLabel(const AppLocalizations& l10n, route_core::RerouteKind kind) {
    switch (kind) {
        case route_core::RerouteKind::goTo: return pick(l10n, QStringLiteral("Go here"), QStringLiteral("برو اینجا"));
        case route_core::RerouteKind::via:
            return pick(l10n, QStringLiteral("Go via here"), QStringLiteral("از اینجا رد شو"));
    }
    return QString();
}

QString phoneName(const AppLocalizations& l10n, const QString& name) {
    return l10n.isFa() && name == failures::unnamedAndroidPhone() ? failures::unnamedAndroidPhonePersian() : name;
}

QString shownMessage(const AppLocalizations& l10n, const QString& message) {
    return localizeMessage(l10n, appName(l10n), message);
}

// The failure's type is found by rethrowing it, so `error` must hold an exception; a null pointer
// is undefined behaviour here. A reader's failure with both lists comes out in English as "a.gpx:
// message. Found: x, y. Looked for: z".
QString importFailure(const AppLocalizations& l10n, const QString& fileName, const std::exception_ptr& error) {
    const bool fa = l10n.isFa();
    const QString app = appName(l10n);
    // In Persian the readers' sentences and what they count are Persian (the failure texts'
    // table); every other part from the file or the reader is isolated, and so is each listed
    // item, so that the list reads in order right to left.
    auto part = [&](const QString& text) { return localizedPart(l10n, app, text); };
    // Items are translated one by one before joining; a joined string would match no row of the
    // message table and would be isolated as one block.
    auto list = [&](const QStringList& items) {
        QStringList shown;
        for (const QString& item : items) shown << part(item);
        return shown.join(fa ? QStringLiteral("، ") : QStringLiteral(", "));
    };
    // The texts as the screens always gave them, after the file's name.
    const QString file = fileName.isEmpty() ? QString()
                         : fa ? QStringLiteral("«") + ui::Fmt::isolated(fileName) + QStringLiteral("»: ")
                              : fileName + QStringLiteral(": ");
    // Goes before general failures only, as the reader's message follows the file's name directly.
    const QString failed = fa ? QStringLiteral("وارد کردن نشد: ") : QStringLiteral("Import failed: ");
    try {
        std::rethrow_exception(error);
    } catch (const route_core::RouteParseException& e) {
        QString text = file + part(e.message());
        // An empty list is left out with its heading, so no "Found: " stands without items.
        if (!e.found().isEmpty())
            text += (fa ? QStringLiteral(". پیدا شد: ") : QStringLiteral(". Found: ")) + list(e.found());
        if (!e.expected().isEmpty()) {
            text += (fa ? QStringLiteral(". مورد انتظار: ") : QStringLiteral(". Looked for: ")) + list(e.expected());
        }
        return text;
    } catch (const foundation::Exception& e) {
        return file + failed + part(e.toString());
    } catch (...) {
    }
    // An unknown kind ends here instead of escaping, so callers have to expect an empty text.
    return QString();
}

// Without the isolate, a Latin search text ending in a bracket or full stop could have that sign
// moved to its other side in the Persian sentence.
QString nothingFound(const AppLocalizations& l10n, const QString& text) {
    return l10n.isFa() ? QStringLiteral("برای «") + ui::Fmt::isolated(text) + QStringLiteral("» چیزی پیدا نشد.")
                       : QStringLiteral("Nothing found for \"") + text + QStringLiteral("\".");
}

QString deleteQuestion(const AppLocalizations& l10n, const QString& name) {
    return l10n.isFa() ? QStringLiteral("«") + ui::Fmt::isolated(name) + QStringLiteral("» حذف شود؟")
                       : QStringLiteral("Delete ") + name + QStringLiteral("?");
}

}  // namespace vepra::AppLabels
