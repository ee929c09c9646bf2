/*
 * Pins the English and Persian wording of the text functions and the rules that choose between
 * variants: counts, rounded durations, calendar days and recognised client messages. The text
 * functions take the localization as an argument, so a test can compare both languages without
 * switching a current one. Texts are compared as complete strings, apart from a `contains` check
 * on the lookup error and on the OSRM help, so a change of wording has to be made here too.
 */
#include "foundation/core/errors.h"
#include "ui/l10n/ui_l10n_format.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/routing/routing_service_text.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using foundation::DateTime;
using route_core::RoutingService;
using route_core::RoutingSettings;
using ui::UiLocalizations;

const UiLocalizations& en() { return UiLocalizations::english(); }
const UiLocalizations& fa() { return UiLocalizations::persian(); }

TEST(UiLocalizations, LookupGivesTheLanguageObjectOrFailsNamingTheLocale) {
    EXPECT_FALSE(ui::lookupUiLocalizations(QStringLiteral("en")).isFa());
    EXPECT_EQ(ui::lookupUiLocalizations(QStringLiteral("en")).localeName(), "en");
    EXPECT_TRUE(ui::lookupUiLocalizations(QStringLiteral("fa")).isFa());
    // The territory plays no part: Persian for Iran and English for the United Kingdom give the
    // plain language objects.
    EXPECT_TRUE(ui::lookupUiLocalizations(QLocale(QLocale::Persian, QLocale::Iran)).isFa());
    EXPECT_FALSE(ui::lookupUiLocalizations(QLocale(QLocale::English, QLocale::UnitedKingdom)).isFa());
    EXPECT_TRUE(UiLocalizations::supports(QLocale(QLocale::Persian)));
    EXPECT_FALSE(UiLocalizations::supports(QLocale(QLocale::German)));
    // Caught by hand because the message is inspected as well as the type. `FAIL` covers the case
    // where the lookup returns normally.
    try {
        ui::lookupUiLocalizations(QStringLiteral("de"));
        FAIL() << "no error";
    } catch (const foundation::ArgumentError& e) {
        EXPECT_TRUE(e.toString().contains("de")) << e.toString().toStdString();
    }
    EXPECT_EQ(ui::appName(en()), "Vepra");
    EXPECT_EQ(ui::appName(fa()), "وپرا");
}

TEST(UiTexts, StopsAndDurations) {
    // Zero has wording of its own. English separates 1 from larger counts, while Persian keeps the
    // same noun after 1 and 12; the digits stay ASCII in both.
    EXPECT_EQ(ui::stops(en(), 0), "no stops");
    EXPECT_EQ(ui::stops(en(), 1), "1 stop");
    EXPECT_EQ(ui::stops(en(), 7), "7 stops");
    EXPECT_EQ(ui::stops(fa(), 0), "بدون توقف");
    EXPECT_EQ(ui::stops(fa(), 1), "1 توقف");
    EXPECT_EQ(ui::stops(fa(), 12), "12 توقف");

    struct Case {
        foundation::Micros d;
        const char* english;
        const char* persian;
    };
    // Below a minute the fraction is cut, so 59.9 s gives 59 s. From a minute on, the time is
    // rounded to whole minutes before it is split into hours: 89 s gives 1 and 90 s gives 2. 3570
    // s is 59.5 minutes, which rounds to 60 and so reads 1 h 0 min, not 60 min.
    const Case cases[] = {
        {59900ms, "59 s", "59 ثانیه"},
        {89s, "1 min", "1 دقیقه"},
        {90s, "2 min", "2 دقیقه"},
        {3570s, "1 h 0 min", "1 ساعت و 0 دقیقه"},
        {2h + 5min + 29s, "2 h 5 min", "2 ساعت و 5 دقیقه"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::duration(en(), c.d), c.english);
        EXPECT_EQ(ui::duration(fa(), c.d), QString::fromUtf8(c.persian));
    }
}

TEST(UiTexts, LastPlayedCountsCalendarDays) {
    // One minute past midnight, so 23:59 on the 9th is two minutes ago and still counts as
    // yesterday. Days are counted between dates, not in spans of 24 hours.
    const DateTime now = DateTime::local(2026, 3, 10, 0, 1);
    EXPECT_EQ(ui::lastPlayed(en(), std::nullopt, now), "Never played");
    EXPECT_EQ(ui::lastPlayed(fa(), std::nullopt, now), "هنوز پخش نشده");
    EXPECT_EQ(ui::lastPlayed(en(), DateTime::local(2026, 3, 9, 23, 59), now), "Played yesterday");
    EXPECT_EQ(ui::lastPlayed(fa(), DateTime::local(2026, 3, 9, 23, 59), now), "دیروز پخش شد");
    EXPECT_EQ(ui::lastPlayed(en(), DateTime::local(2026, 3, 10, 20, 0), now), "Played today");
    // A date two days ahead also reads as today, so a negative day count never shows in the text.
    EXPECT_EQ(ui::lastPlayed(en(), DateTime::local(2026, 3, 12), now), "Played today");
    EXPECT_EQ(ui::lastPlayed(fa(), DateTime::local(2026, 3, 10), now), "امروز پخش شد");
    // Only about two and a half days have passed since noon on the 7th, but the dates are three
    // apart.
    EXPECT_EQ(ui::lastPlayed(en(), DateTime::local(2026, 3, 7, 12), now), "Played 3 days ago");
    // February 2026 has 28 days, so the 28th is 10 dates before 10 March.
    EXPECT_EQ(ui::lastPlayed(fa(), DateTime::local(2026, 2, 28, 12), now), "10 روز پیش پخش شد");
    // Across a year end.
    EXPECT_EQ(ui::lastPlayed(en(), DateTime::local(2025, 12, 31, 23), DateTime::local(2026, 1, 1, 1)),
              "Played yesterday");
}

TEST(UiTexts, NeshanMessagesAreTranslatedOnlyWhenTheyAreTheClientsOwn) {
    // The English result equals the input but is still a match, since nullopt is what marks an
    // unrecognised message. The status code is carried over into the Persian text.
    EXPECT_EQ(ui::neshanMessage(en(), "Neshan answered 429"), "Neshan answered 429");
    EXPECT_EQ(ui::neshanMessage(fa(), "Neshan answered 429"), "پاسخ نشان: 429");
    // Each near miss departs from a known message in a small way: a letter in the code, no code, a
    // newline at the end, a lower-case first letter, a doubled space, digits that are not ASCII.
    // The newline row matters for a regular expression, where `$` also matches before a final
    // newline. The last entry resembles no known message.
    for (const char* other :
         {"Neshan answered 4x", "Neshan answered ", "Neshan answered 429\n", "neshan did not answer in time",
          "Neshan did not answer  in time", "Neshan answered ٤٢٩", "Something else"}) {
        // One entry holds Arabic-Indic digits, so the bytes have to be decoded as UTF-8.
        EXPECT_EQ(ui::neshanMessage(en(), QString::fromUtf8(other)), std::nullopt) << other;
        EXPECT_EQ(ui::neshanMessage(fa(), QString::fromUtf8(other)), std::nullopt) << other;
    }
    EXPECT_EQ(ui::neshanMessage(en(), "Neshan did not answer in time"), "Neshan did not answer in time");
    EXPECT_EQ(ui::neshanMessage(fa(), "No connection to Neshan"), "اتصال به نشان برقرار نیست");
    // Here the English text differs from the input, so English cannot simply pass a recognised
    // message through.
    EXPECT_EQ(ui::neshanMessage(en(), "Too many Neshan requests a minute, try again shortly"),
              "Too many requests to Neshan this minute; try again shortly");
    // Taken from the constant, so the expectations follow if the host is changed.
    const QString panel = QString::fromLatin1(ui::kNeshanPanelHost);
    EXPECT_EQ(ui::neshanMessage(en(), "Neshan refused the app key"),
              "Neshan did not accept this key. Copy it again from " + panel + " into Settings › Routing.");
    EXPECT_EQ(ui::neshanMessage(en(), "Neshan says the request quota is used up"),
              "This Neshan key's credit or request limit is used up. Check it at " + panel + ".");
    EXPECT_EQ(ui::neshanMessage(fa(), "Neshan says the request quota is used up"),
              "اعتبار یا سقف درخواست این کلید نشان تمام شده است. در " + panel + " بررسی کنید.");
}

TEST(UiTexts, RoutingServiceTexts) {
    EXPECT_EQ(ui::routingServiceName(en(), RoutingService::regional), "Neshan");
    EXPECT_EQ(ui::routingServiceName(fa(), RoutingService::regional), "نشان");
    EXPECT_EQ(ui::routingServiceName(fa(), RoutingService::graphhopper), "GraphHopper");
    EXPECT_EQ(ui::routingServiceName(fa(), RoutingService::osrm), "سرور OSRM");
    EXPECT_EQ(ui::routingFieldLabel(en(), RoutingService::graphhopper), std::nullopt);
    EXPECT_EQ(ui::routingHelp(fa(), RoutingService::graphhopper), std::nullopt);
    EXPECT_EQ(ui::routingFieldLabel(fa(), RoutingService::regional), "کلید API نشان");
    EXPECT_EQ(ui::routingFieldLabel(en(), RoutingService::osrm), "OSRM server address");
    // The arrow dereferences the optional, so this line also depends on OSRM having a help text.
    EXPECT_TRUE(ui::routingHelp(en(), RoutingService::osrm)->contains(ui::kOsrmExampleAddress));
    EXPECT_EQ(ui::routingAttributionFor(en(), RoutingService::osrm),
              "Map data © OpenStreetMap contributors, routing by OSRM server");
    EXPECT_EQ(ui::routingAttributionFor(fa(), RoutingService::regional),
              "داده‌ی نقشه © مشارکت‌کنندگان OpenStreetMap، مسیریابی با نشان");
}

TEST(UiTexts, RoutingInUseNamesTheOsrmHostWhenTheAddressHasOne) {
    RoutingSettings osrm;
    osrm.service = RoutingService::osrm;
    // No address is set yet, so the name stands without brackets.
    EXPECT_EQ(ui::routingInUseText(en(), osrm), "Routing with OSRM server");
    // The spaces make this invalid under strict parsing, and the text falls back to the plain
    // name.
    osrm.osrmUrl = QStringLiteral("not a url at all");
    EXPECT_EQ(ui::routingInUseText(en(), osrm), "Routing with OSRM server");
    // The port and the path must not appear in the brackets, only the host.
    osrm.osrmUrl = QStringLiteral("http://10.0.0.5:5000/route");
    EXPECT_EQ(ui::routingInUseText(en(), osrm), "Routing with OSRM server (10.0.0.5)");
    EXPECT_EQ(ui::routingInUseText(fa(), osrm), "مسیریابی با سرور OSRM (10.0.0.5)");
    // The service is left unset here, so the expected name also shows that default settings select
    // `regional`.
    RoutingSettings neshan;
    neshan.regionalKey = QStringLiteral("http://example.org");  // only OSRM shows a host
    EXPECT_EQ(ui::routingInUseText(en(), neshan), "Routing with Neshan");
}

}  // namespace
