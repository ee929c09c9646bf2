/*
 * Checks the short texts AppLabels builds for the screen by calling its functions with the
 * language object from en() or fa() and comparing the whole string. Some expected numbers come
 * from ui::Fmt, whose direction is shared by the whole process, so the test that changes it does
 * so through Direction. Import failures travel as std::exception_ptr, made by hand or by running
 * the real parser on broken text. The Persian expectations include the invisible isolate
 * characters, because a missing one changes the order on screen while the letters stay the same.
 */
#include "foundation/core/errors.h"
#include "l10n/app_labels.h"
#include "l10n/app_localizations.h"
#include "route_core/parse/route_parse_exception.h"
#include "route_core/parse/route_parser.h"
#include "ui/format/fmt.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vepra {
namespace {

using namespace std::chrono_literals;
using route_core::Scenario;
using route_core::ScenarioKind;

const AppLocalizations& en() { return AppLocalizations::english(); }
const AppLocalizations& fa() { return AppLocalizations::persian(); }

// Sets the formatters' direction for one test and puts it back.
struct Direction {
    // The old direction is read in the initialiser, before the body sets the new one; the other
    // way round the destructor would put back the test's own value.
    explicit Direction(bool rtl) : old(ui::Fmt::rtl()) { ui::Fmt::setRtl(rtl); }
    // Runs however the scope is left, so the tests after this one find the direction they would
    // have had without it.
    ~Direction() { ui::Fmt::setRtl(old); }
    bool old;
};

TEST(AppLocalizations, LookupGivesTheLanguageObjectAndRefusesAnyOther) {
    EXPECT_EQ(lookupAppLocalizations(QStringLiteral("en")).localeName(), "en");
    EXPECT_FALSE(lookupAppLocalizations(QStringLiteral("en")).isFa());
    EXPECT_TRUE(lookupAppLocalizations(QLocale(QLocale::Persian, QLocale::Iran)).isFa());
    // A language without texts throws instead of falling back to English. FAIL returns from the
    // test, so the product names below are compared only after the throw has been seen.
    try {
        lookupAppLocalizations(QStringLiteral("de"));
        FAIL() << "no error";
    } catch (const foundation::Error& e) {
        EXPECT_TRUE(e.toString().startsWith("AppLocalizations.delegate failed to load unsupported locale"));
        EXPECT_TRUE(e.toString().contains("\"de\"")) << e.toString().toStdString();
    }
    EXPECT_EQ(appName(en()), "Vepra");
    EXPECT_EQ(appName(fa()), "وپرا");
}

TEST(AppLabels, EnumLabelsInBothLanguages) {
    // Horse is a profile with a name of its own, shown unchanged in both languages. The custom
    // profile gives the plain word, without its 7.
    const std::tuple<route_core::SpeedProfile, const char*, const char*> speeds[] = {
        {route_core::SpeedProfile::walk(), "Walk", "پیاده"},
        {route_core::SpeedProfile::bike(), "Bike", "دوچرخه"},
        {route_core::SpeedProfile::car(), "Car", "خودرو"},
        {route_core::SpeedProfile::truck(), "Truck", "کامیون"},
        {route_core::SpeedProfile::custom(7), "Custom", "دلخواه"},
        {route_core::SpeedProfile{QStringLiteral("Horse"), 12}, "Horse", "Horse"},
    };
    for (const auto& [speed, e, f] : speeds) {
        EXPECT_EQ(AppLabels::speedLabel(en(), speed), QString::fromUtf8(e));
        EXPECT_EQ(AppLabels::speedLabel(fa(), speed), QString::fromUtf8(f));
    }
    using K = ScenarioKind;
    const std::tuple<K, const char*, const char*> kinds[] = {
        {K::jitter, "Jitter", "لرزش"},
        {K::accuracy, "Poor accuracy", "دقت پایین"},
        {K::drift, "Drift", "رانش"},
        {K::signalLoss, "Signal loss", "قطع سیگنال"},
        {K::staleTimestamps, "Stale timestamps", "زمان قدیمی"},
        {K::teleport, "Teleport", "پرش"},
    };
    for (const auto& [kind, e, f] : kinds) {
        EXPECT_EQ(AppLabels::scenarioLabel(en(), kind), QString::fromUtf8(e));
        EXPECT_EQ(AppLabels::scenarioLabel(fa(), kind), QString::fromUtf8(f));
    }
    EXPECT_EQ(AppLabels::rerouteLabel(en(), route_core::RerouteKind::goTo), "Go here");
    EXPECT_EQ(AppLabels::rerouteLabel(fa(), route_core::RerouteKind::goTo), "برو اینجا");
    EXPECT_EQ(AppLabels::rerouteLabel(en(), route_core::RerouteKind::via), "Go via here");
    EXPECT_EQ(AppLabels::rerouteLabel(fa(), route_core::RerouteKind::via), "از اینجا رد شو");
}

// Starts from the defaults of the kind and replaces just the two values a title can show. Literals
// such as 30s and 1900ms convert to foundation::Micros when passed in.
Scenario scenario(ScenarioKind kind, foundation::Micros duration, double amount) {
    Scenario s = Scenario::withDefaults(kind);
    s.duration = duration;
    s.amount = amount;
    return s;
}

TEST(AppLabels, ScenarioTitlesByUnitAndKind) {
    const QString metres8 = ui::Fmt::meters(8);
    // The jitter rows hold only while its amount is in metres, so a changed unit stops the test
    // here and not as a puzzling difference in a title.
    ASSERT_EQ(route_core::scenarioKindUnit(ScenarioKind::jitter), "m");
    struct Case {
        Scenario s;
        QString english;
        QString persian;
    };
    // Which parts appear depends on the kind: signal loss shows its time but no amount, teleport
    // its 500 m but not the 30 s it was given. Drift of 12.5 m reads 13 in Persian, and stale
    // timestamps of 2.5 s over 1900 ms read 3 s and 1 s.
    const Case cases[] = {
        // Persian names both units in words.
        {scenario(ScenarioKind::jitter, 30s, 8), "Jitter " + metres8 + ", 30 s", "لرزش 8 متر، 30 ثانیه"},
        {scenario(ScenarioKind::drift, 60s, 12.5), "Drift " + ui::Fmt::meters(12.5) + ", 60 s",
         "رانش 13 متر، 60 ثانیه"},
        {scenario(ScenarioKind::signalLoss, 90s, 0), "Signal loss, 90 s", "قطع سیگنال، 90 ثانیه"},
        {scenario(ScenarioKind::teleport, 30s, 500), "Teleport " + ui::Fmt::meters(500), "پرش 500 متر"},
        // The time drops its fraction; an amount in seconds rounds halves away from zero.
        {scenario(ScenarioKind::staleTimestamps, 1900ms, 2.5), "Stale timestamps 3 s, 1 s",
         "زمان قدیمی 3 ثانیه، 1 ثانیه"},
    };
    ASSERT_EQ(route_core::scenarioKindUnit(ScenarioKind::staleTimestamps), "s");
    for (const Case& c : cases) {
        EXPECT_EQ(AppLabels::scenarioTitle(en(), c.s), c.english);
        EXPECT_EQ(AppLabels::scenarioTitle(fa(), c.s), c.persian);
    }
}

TEST(AppLabels, RouteSummaryKeepsTheFormatLeftToRightOnlyInRightToLeftText) {
    route_core::SavedRoute route;
    route.format = route_core::RouteFormat::gpx;
    route.distanceMeters = 12345;
    {
        Direction ltr(false);
        EXPECT_EQ(AppLabels::routeSummary(en(), route), "12.3 km · GPX · no stops");
        // Default-made stops are enough, as the summary shows how many there are and nothing about
        // them. Zero has words of its own in both languages.
        route.stops.resize(2);
        EXPECT_EQ(AppLabels::routeSummary(en(), route), "12.3 km · GPX · 2 stops");
    }
    {
        Direction rtl(true);
        // U+2066 opens a left-to-right isolate and U+2069 closes it, so GPX and the dots beside it
        // keep their places in the Persian line.
        EXPECT_EQ(AppLabels::routeSummary(fa(), route), ui::Fmt::km(12345) + " · \u2066GPX\u2069 · 2 توقف");
        route.stops.clear();
        EXPECT_EQ(AppLabels::routeSummary(fa(), route), ui::Fmt::km(12345) + " · \u2066GPX\u2069 · بدون توقف");
    }
}

TEST(AppLabels, ShownMessage) {
    EXPECT_EQ(AppLabels::shownMessage(fa(), QStringLiteral("Nothing is playing")), "چیزی در حال پخش نیست");
    EXPECT_EQ(AppLabels::shownMessage(en(), QStringLiteral("Nothing is playing")), "Nothing is playing");
    // The expected text holds the invisible U+2068 and U+2069 around Pixel 7; retyping it without
    // them makes the comparison fail although it looks the same.
    EXPECT_EQ(
        AppLabels::shownMessage(fa(), QStringLiteral("Vepra on Pixel 7 did not answer. Unlock the phone, open "
                                                     "Vepra once, then try again.")),
        "وپرا روی ⁨Pixel 7⁩ جواب نداد. قفل گوشی را باز کنید، یک بار وپرا را باز کنید و دوباره امتحان کنید.");
}

TEST(AppLabels, AnImportFailureNamesTheFileAndWhatWasFoundOrLookedFor) {
    using route_core::RouteParseException;
    // The arguments are the message, what was found and what was looked for. Nothing was found
    // here, so the sentence has no "Found" part, while the next exception fills both lists.
    const auto unsupported = std::make_exception_ptr(
        RouteParseException(QStringLiteral("Unsupported file"), {}, {"KML", "KMZ", "GPX", "GeoJSON"}));
    const auto noRoute = std::make_exception_ptr(RouteParseException(
        QStringLiteral("No route in this file"), {"1 waypoint"}, {"trk/trkseg/trkpt", "rte/rtept"}));
    // Not a RouteParseException, so it takes the general "Import failed" wording, with the
    // exception's own text after the colon.
    const auto other = std::make_exception_ptr(foundation::FormatException(QStringLiteral("disk full")));
    // U+2068 lets the text inside take its direction from its own first strong letter, without
    // disturbing the sentence around it; U+2069 ends that stretch.
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    auto iso = [&](const char* text) { return fsi + QString::fromUtf8(text) + pdi; };
    struct Case {
        std::exception_ptr error;
        const char* file;
        QString english;
        QString persian;
    };
    const Case cases[] = {
        {unsupported, "photo.jpg", "photo.jpg: Unsupported file. Looked for: KML, KMZ, GPX, GeoJSON",
         "«" + iso("photo.jpg") +
             "»: این نوع فایل پشتیبانی نمی‌شود. مورد انتظار: " + iso("KML") +
             "، " + iso("KMZ") + "، " + iso("GPX") + "، " + iso("GeoJSON")},
        {noRoute, "notes.gpx",
         "notes.gpx: No route in this file. Found: 1 waypoint. Looked for: trk/trkseg/trkpt, rte/rtept",
         "«" + iso("notes.gpx") +
             "»: در این فایل مسیری نیست. پیدا شد: 1 نقطه‌ی راه" +
             ". مورد انتظار: " + iso("trk/trkseg/trkpt") + "، " + iso("rte/rtept")},
        // The kind of failure in Persian, the words after it as they came.
        {other, "walk.kml", "walk.kml: Import failed: " + foundation::FormatException("disk full").toString(),
         "«" + iso("walk.kml") + "»: وارد کردن نشد: قالب نادرست: " + iso("disk full")},
        {other, "", "Import failed: " + foundation::FormatException("disk full").toString(),
         "وارد کردن نشد: قالب نادرست: " + iso("disk full")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppLabels::importFailure(en(), QString::fromUtf8(c.file), c.error), c.english) << c.file;
        EXPECT_EQ(AppLabels::importFailure(fa(), QString::fromUtf8(c.file), c.error), c.persian)
            << c.file << ": " << AppLabels::importFailure(fa(), QString::fromUtf8(c.file), c.error).toStdString();
        // Whatever the file's name holds, the Persian sentence reads right to left.
        EXPECT_TRUE(AppLabels::importFailure(fa(), QString::fromUtf8(c.file), c.error).isRightToLeft()) << c.file;
    }
    // A plain std::runtime_error gives an empty text; the file name is not shown on its own.
    EXPECT_EQ(AppLabels::importFailure(en(), "x.gpx", std::make_exception_ptr(std::runtime_error("no"))), "");
}

TEST(AppLabels, AnImportFailureOfAFileTheReaderCouldNotParseIsPersianAroundTheReadersWords) {
    // The XML reader's own words (libxml2's) stay; the sentence around them is Persian.
    std::exception_ptr broken;
    try {
        // The text breaks off inside a tag, so the real reader refuses it. Its words are taken
        // from the English sentence further down, which keeps this test independent of how the XML
        // library phrases them.
        route_core::parseRouteFile(QByteArray("<gpx><trk"), QStringLiteral("Morning ride.gpx"));
    } catch (...) {
        broken = std::current_exception();
    }
    ASSERT_TRUE(broken);
    const QString english = AppLabels::importFailure(en(), QStringLiteral("Morning ride.gpx"), broken);
    ASSERT_TRUE(english.startsWith("Morning ride.gpx: This file is not valid GPX. Found: XML error: "))
        << english.toStdString();
    // 11 is the length of "XML error: ", so what remains is the reader's own text up to the end of
    // the sentence.
    const QString said = english.mid(english.indexOf("XML error: ") + 11);
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    EXPECT_EQ(AppLabels::importFailure(fa(), QStringLiteral("Morning ride.gpx"), broken),
              "«" + fsi + "Morning ride.gpx" + pdi + "»: این فایل " + QChar(0x2066) + "GPX" + QChar(0x2069) +
                  " معتبری نیست. پیدا شد: خطای XML: " + fsi + said + pdi);
}

TEST(AppLabels, APhoneAdbNamesNoModelOfIsNamedInTheLanguage) {
    EXPECT_EQ(AppLabels::phoneName(en(), "Android phone"), "Android phone");
    EXPECT_EQ(AppLabels::phoneName(fa(), "Android phone"), "گوشی اندروید");
    // A name the phone gave is its own in either language.
    EXPECT_EQ(AppLabels::phoneName(fa(), "Galaxy A52"), "Galaxy A52");
    EXPECT_EQ(AppLabels::phoneName(fa(), "iPhone"), "iPhone");
}

TEST(AppLabels, TheDeleteQuestionReadsRightToLeftWhateverTheName) {
    EXPECT_EQ(AppLabels::deleteQuestion(en(), "Canal walk"), "Delete Canal walk?");
    const QString question = AppLabels::deleteQuestion(fa(), "Canal walk");
    EXPECT_EQ(question, QString("«") + QChar(0x2068) + "Canal walk" + QChar(0x2069) + "» حذف شود؟");
    // Qt passes over isolated text when it looks for the first strong letter, so the direction
    // comes from the Persian words after the name and not from the C of Canal.
    EXPECT_TRUE(question.isRightToLeft());
}

}  // namespace
}  // namespace vepra
