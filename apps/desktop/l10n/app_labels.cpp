#include "l10n/app_labels.h"

#include "foundation/core/number_text.h"
#include "l10n/localize_message.h"
#include "route_core/parse/route_parse_exception.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_l10n_format.h"

#include <chrono>
#include <optional>

namespace vepra::AppLabels {

using route_core::ScenarioKind;

QString speedLabel(const AppLocalizations& l10n, const route_core::SpeedProfile& speed) {
    struct Row {
        const char* label;
        const char16_t* persian;
    };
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
    return QString();
}

QString scenarioTitle(const AppLocalizations& l10n, const route_core::Scenario& scenario) {
    const QString seconds = l10n.isFa() ? QStringLiteral(" ثانیه") : QStringLiteral(" s");
    const QString label = scenarioLabel(l10n, scenario.kind);
    const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(scenario.duration).count();
    const QString time = QString::number(wholeSeconds) + seconds;
    const QString unit = route_core::scenarioKindUnit(scenario.kind);
    QString amount;
    if (unit == QLatin1String("m")) {
        amount = ui::Fmt::meters(scenario.amount);
    } else if (unit == QLatin1String("s")) {
        amount = QString::number(foundation::roundHalfAway(scenario.amount)) + seconds;
    }
    const QString separator = l10n.isFa() ? QStringLiteral("، ") : QStringLiteral(", ");
    switch (scenario.kind) {
        case ScenarioKind::signalLoss: return label + separator + time;
        case ScenarioKind::teleport: return label + QLatin1Char(' ') + amount;
        default: return label + QLatin1Char(' ') + amount + separator + time;
    }
}

QString routeSummary(const AppLocalizations& l10n, const route_core::SavedRoute& route) {
    QString format = route_core::routeFormatLabel(route.format);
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

QString shownMessage(const AppLocalizations& l10n, const QString& message) {
    return localizeMessage(l10n, appName(l10n), message);
}

namespace {

// The readers' own sentences in Persian; what they do not know (element paths, counts) stays as
// the reader gave it. Latin names inside are isolated so they keep their order.
std::optional<QString> persianParseText(const QString& text) {
    const QString lri(QChar(0x2066)), pdi(QChar(0x2069));
    auto latin = [&](const QString& word) { return lri + word + pdi; };
    static const QString notValid = QStringLiteral("This file is not valid ");
    if (text == QStringLiteral("Unsupported file"))
        return QStringLiteral("این نوع فایل پشتیبانی نمی‌شود");
    if (text == QStringLiteral("No route in this file")) return QStringLiteral("در این فایل مسیری نیست");
    if (text == QStringLiteral("This file is not a valid KMZ"))
        return QStringLiteral("این فایل ") + latin(QStringLiteral("KMZ")) + QStringLiteral(" معتبری نیست");
    if (text == QStringLiteral("This KMZ is too large"))
        return QStringLiteral("این ") + latin(QStringLiteral("KMZ")) + QStringLiteral(" بیش از حد بزرگ است");
    if (text == QStringLiteral("No KML inside this KMZ")) {
        return QStringLiteral("در این ") + latin(QStringLiteral("KMZ")) + QStringLiteral(" هیچ فایل ") +
               latin(QStringLiteral("KML")) + QStringLiteral("ی نیست");
    }
    if (text == QStringLiteral("This file is too large to read"))
        return QStringLiteral("این فایل برای خواندن بیش از حد بزرگ است");
    if (text.startsWith(notValid))
        return QStringLiteral("این فایل ") + latin(text.mid(notValid.size())) + QStringLiteral(" معتبری نیست");
    if (text == QStringLiteral("nothing usable")) return QStringLiteral("چیز به‌دردبخوری");
    if (text == QStringLiteral("a file that is not a zip archive"))
        return QStringLiteral("فایلی که بایگانی ") + latin(QStringLiteral("zip")) + QStringLiteral(" نیست");
    if (text == QStringLiteral("a zip with doc.kml inside")) {
        return QStringLiteral("یک ") + latin(QStringLiteral("zip")) + QStringLiteral(" که ") +
               latin(QStringLiteral("doc.kml")) + QStringLiteral(" در آن باشد");
    }
    if (text == QStringLiteral("any .kml file")) return QStringLiteral("هر فایل ") + latin(QStringLiteral(".kml"));
    return std::nullopt;
}

}  // namespace

QString importFailure(const AppLocalizations& l10n, const QString& fileName, const std::exception_ptr& error) {
    const bool fa = l10n.isFa();
    // In Persian the readers' sentences are Persian; every other part from the file or the reader
    // is isolated, and so is each listed item, so that the list reads in order right to left.
    auto part = [fa](const QString& text) {
        if (!fa) return text;
        if (const std::optional<QString> said = persianParseText(text)) return *said;
        return ui::Fmt::isolated(text);
    };
    auto list = [&](const QStringList& items) {
        QStringList shown;
        for (const QString& item : items) shown << part(item);
        return shown.join(fa ? QStringLiteral("، ") : QStringLiteral(", "));
    };
    // The texts as the screens always gave them, after the file's name.
    const QString file = fileName.isEmpty() ? QString()
                         : fa ? QStringLiteral("«") + ui::Fmt::isolated(fileName) + QStringLiteral("»: ")
                              : fileName + QStringLiteral(": ");
    const QString failed = fa ? QStringLiteral("وارد کردن نشد: ") : QStringLiteral("Import failed: ");
    try {
        std::rethrow_exception(error);
    } catch (const route_core::RouteParseException& e) {
        QString text = file + part(e.message());
        if (!e.found().isEmpty())
            text += (fa ? QStringLiteral(". پیدا شد: ") : QStringLiteral(". Found: ")) + list(e.found());
        if (!e.expected().isEmpty()) {
            text += (fa ? QStringLiteral(". مورد انتظار: ") : QStringLiteral(". Looked for: ")) + list(e.expected());
        }
        return text;
    } catch (const foundation::Exception& e) {
        return file + failed + (fa ? ui::Fmt::isolated(e.toString()) : e.toString());
    } catch (...) {
    }
    return QString();
}

QString nothingFound(const AppLocalizations& l10n, const QString& text) {
    return l10n.isFa() ? QStringLiteral("برای «") + ui::Fmt::isolated(text) + QStringLiteral("» چیزی پیدا نشد.")
                       : QStringLiteral("Nothing found for \"") + text + QStringLiteral("\".");
}

QString deleteQuestion(const AppLocalizations& l10n, const QString& name) {
    return l10n.isFa() ? QStringLiteral("«") + ui::Fmt::isolated(name) + QStringLiteral("» حذف شود؟")
                       : QStringLiteral("Delete ") + name + QStringLiteral("?");
}

}  // namespace vepra::AppLabels
