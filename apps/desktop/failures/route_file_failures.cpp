/*
 * Translates what the route readers say about a file into Persian, with no builders of its own:
 * the sentences are written elsewhere and only recognised here. Besides whole sentences the table
 * has fragments, such as "nothing usable" or "3 waypoints", which name what was found or looked
 * for. Fixed wordings are matched exactly, while counts, sizes, format names and reader messages
 * are captured and set into the translated template.
 */
#include "failures/route_file_failures.h"

namespace vepra::failures {
namespace {

// A counted thing of a file ("1 waypoint", "3 waypoints"): Persian keeps the noun singular.
FailureText counted(const QString& noun, const QString& persian) {
    // The pattern takes the number as group 1 and the plural ending as group 2. "3 waypoints"
    // gives "3" and "s", and the English template puts both back; "1 waypoint" gives "1" and an
    // empty group. The Persian template has no %2, so the ending is dropped. The noun enters the
    // regular expression as it is and must hold no special characters. It must also form its
    // plural with a plain "s", which is why "entries" has a row of its own.
    return patternText(QStringLiteral("(\\d+) ") + noun + QStringLiteral("(s?)"), false,
                       QStringLiteral("%1 ") + noun + QStringLiteral("%2"), QStringLiteral("%1 ") + persian);
}

}  // namespace

// Rows that look alike differ in what they accept. "XML error: elements nested deeper than 64"
// fits both XML rows, so the narrower one stands ahead of the general one; keep them in that
// order. "3 track points" cannot be taken for plain points, since that pattern wants "point" right
// after the number. Sizes are captured with (.+) because they may hold a space: "at most 50 MB of
// KML" yields "50 MB". A format name is a single word, (\S+).
const std::vector<FailureText>& routeFileFailureTexts() {
    // Latin names inside are isolated left to right, so a list of them reads in order.
    static const std::vector<FailureText> texts = {
        exactText(QStringLiteral("Unsupported file"),
                  QStringLiteral("این نوع فایل پشتیبانی نمی‌شود")),
        exactText(QStringLiteral("No route in this file"), QStringLiteral("در این فایل مسیری نیست")),
        exactText(QStringLiteral("This file is not a valid KMZ"),
                  QStringLiteral("این فایل \u2066KMZ\u2069 معتبری نیست")),
        exactText(QStringLiteral("This KMZ is too large"), QStringLiteral("این \u2066KMZ\u2069 بیش از حد بزرگ است")),
        exactText(QStringLiteral("No KML inside this KMZ"),
                  QStringLiteral("در این \u2066KMZ\u2069 هیچ فایل \u2066KML\u2069ی نیست")),
        exactText(QStringLiteral("This file is too large to read"),
                  QStringLiteral("این فایل برای خواندن بیش از حد بزرگ است")),
        exactText(QStringLiteral("nothing usable"), QStringLiteral("چیز به‌دردبخوری")),
        exactText(QStringLiteral("a file that is not a zip archive"),
                  QStringLiteral("فایلی که بایگانی \u2066zip\u2069 نیست")),
        exactText(QStringLiteral("a zip with doc.kml inside"),
                  QStringLiteral("یک \u2066zip\u2069 که \u2066doc.kml\u2069 در آن باشد")),
        exactText(QStringLiteral("any .kml file"), QStringLiteral("هر فایل \u2066.kml\u2069")),
        exactText(QStringLiteral("JSON that is not an object"),
                  QStringLiteral("داده‌ی \u2066JSON\u2069 که شیء نیست")),

        patternText(QStringLiteral("This file is not valid (\\S+)"), false, QStringLiteral("This file is not valid %1"),
                    QStringLiteral("این فایل \u2066%1\u2069 معتبری نیست")),
        // The XML and JSON readers' own words follow the colon.
        patternText(QStringLiteral("XML error: elements nested deeper than (\\d+)"), false,
                    QStringLiteral("XML error: elements nested deeper than %1"),
                    QStringLiteral("خطای XML: عنصرها بیش از %1 لایه در هم رفته‌اند")),
        patternText(QStringLiteral("XML error: (.*)"), true, QStringLiteral("XML error: %1"),
                    QStringLiteral("خطای XML: %1")),
        patternText(QStringLiteral("JSON error: (.*)"), true, QStringLiteral("JSON error: %1"),
                    QStringLiteral("خطای JSON: %1")),
        counted(QStringLiteral("track point"), QStringLiteral("نقطه‌ی رد")),
        counted(QStringLiteral("route point"), QStringLiteral("نقطه‌ی مسیر")),
        counted(QStringLiteral("waypoint"), QStringLiteral("نقطه‌ی راه")),
        counted(QStringLiteral("placemark"), QStringLiteral("نشانه")),
        counted(QStringLiteral("point"), QStringLiteral("نقطه")),
        counted(QStringLiteral("polygon"), QStringLiteral("چندضلعی")),
        counted(QStringLiteral("image overlay"), QStringLiteral("تصویر روی نقشه")),
        counted(QStringLiteral("file"), QStringLiteral("فایل")),
        patternText(QStringLiteral("(\\d+) entries"), false, QStringLiteral("%1 entries"), QStringLiteral("%1 ورودی")),
        patternText(QStringLiteral("at most (\\d+) entries"), false, QStringLiteral("at most %1 entries"),
                    QStringLiteral("حداکثر %1 ورودی")),
        patternText(QStringLiteral("a KML entry over (.+)"), false, QStringLiteral("a KML entry over %1"),
                    QStringLiteral("یک ورودی \u2066KML\u2069 بزرگ‌تر از %1")),
        patternText(QStringLiteral("at most (.+) of KML"), false, QStringLiteral("at most %1 of KML"),
                    QStringLiteral("حداکثر %1 \u2066KML\u2069")),
        patternText(QStringLiteral("route data over (.+) once read"), false,
                    QStringLiteral("route data over %1 once read"),
                    QStringLiteral("داده‌ی مسیر بیش از %1 پس از خواندن")),
        patternText(QStringLiteral("at most (.+) of points and names"), false,
                    QStringLiteral("at most %1 of points and names"), QStringLiteral("حداکثر %1 نقطه و نام")),
        // The library's entry whose source file is gone.
        patternText(QStringLiteral("No file for route (.+)"), false, QStringLiteral("No file for route %1"),
                    QStringLiteral("فایلی برای مسیر %1 نیست")),
    };
    return texts;
}

}  // namespace vepra::failures
