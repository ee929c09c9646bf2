/*
 * Pins down, as pairs of input and expected output, how text is stripped of personal data before
 * it is reported. `scrub` rewrites one text, putting markers in place of web addresses, quoted
 * names, coordinates and Arabic script. `scrubProps` walks a property map, passes numbers and
 * flags through, cuts each text to 40 characters before scrubbing it, and puts a marker in place
 * of other types.
 */
#include "brand_vepra/reporting/scrub.h"

#include "testing/qt_printers.h"

#include <gtest/gtest.h>

using brand_vepra::scrub;
using brand_vepra::scrubProps;
using foundation::Json;

TEST(Scrub, RemovesAddressesNamesCoordinatesAndArabicScript) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A number counts as a coordinate from three decimals on: 12.55 and 35.7 stay, -0.123 goes
    // together with its sign. At most three digits before the point are taken, so 1234.5678 loses
    // 234.5678 and keeps its leading 1.
    const Case cases[] = {
        {"Route \"Home to Work\" at 35.689200, 51.389000 failed", "Route [text] at [coord], [coord] failed"},
        {"GET https://api.example.com/x?key=abc failed: 500", "GET [url] failed: 500"},
        {"see http://a.b/c", "see [url]"},
        {"speed 12.55 km/h", "speed 12.55 km/h"},
        {"at -0.123 deg", "at [coord] deg"},
        {"value 1234.5678", "value 1[coord]"},
        {"«Tajrish» and “Azadi” and \"x\"", "[text] and [text] and [text]"},
        {"unterminated \"quote stays", "unterminated \"quote stays"},
        {"lat 35.7 lng 51", "lat 35.7 lng 51"},
        {"http no scheme www.example.com", "http no scheme www.example.com"},
        // An address holding digits and quotes is gone before the later rules see it.
        {"https://x.y/\"a\"/35.123456 end", "[url] end"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scrub(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
}

TEST(Scrub, ArabicScriptRunsBecomeTextAndTheJoinerStays) {
    struct Case {
        QString in;
        QString out;
    };
    // The joiner U+200C lies outside the Arabic blocks, so it splits a word into two runs and is
    // kept between them. U+FB56 and U+FEFB come from two different blocks but stand side by side,
    // so they form one run and give one marker.
    const Case cases[] = {
        {QStringLiteral("میدان آزادی"), QStringLiteral("[text] [text]")},
        {QStringLiteral("می") + QChar(0x200C) + QStringLiteral("روم"),
         QStringLiteral("[text]") + QChar(0x200C) + QStringLiteral("[text]")},
        // Presentation forms and the Arabic Supplement block.
        {QString(QChar(0xFB56)) + QChar(0xFEFB) + QStringLiteral(" x ") + QChar(0x0750),
         QStringLiteral("[text] x [text]")},
        {QStringLiteral("Route تهران failed"), QStringLiteral("Route [text] failed")},
        // Persian digits are in the Arabic block too.
        {QStringLiteral("۱۲۳"), QStringLiteral("[text]")},
    };
    for (const Case& c : cases) EXPECT_EQ(scrub(c.in), c.out) << c.in.toStdString();
}

TEST(Scrub, UrlEndsAtUnicodeWhiteSpace) {
    // U+00A0 is the no-break space. A rule that knew only ASCII white space would take "rest" into
    // the address and lose it.
    EXPECT_EQ(scrub(QStringLiteral("https://a.b/c") + QChar(0x00A0) + QStringLiteral("rest")),
              QStringLiteral("[url]") + QChar(0x00A0) + QStringLiteral("rest"));
}

TEST(ScrubProps, KeepsNumbersAndFlagsCutsTextsAndDropsTheRest) {
    QVariantMap props;
    props.insert(QStringLiteral("count"), 3);
    props.insert(QStringLiteral("ratio"), 0.5);
    // 2 to the power of 40 does not fit 32 bits, so a narrowing to int on the way would show.
    props.insert(QStringLiteral("big"), qint64(1) << 40);
    props.insert(QStringLiteral("flag"), true);
    // 20 letters, 10 characters of number and the 10 of " and more " make exactly 40, so the cut
    // falls after that last space, which is kept.
    props.insert(QStringLiteral("long"),
                 QString(20, QLatin1Char('a')) + QStringLiteral("35.1234567 and more text past forty"));
    props.insert(QStringLiteral("name"), QStringLiteral("\"Home\""));
    props.insert(QStringLiteral("list"), QVariantList{1, 2});
    props.insert(QStringLiteral("map"), QVariantMap{{QStringLiteral("a"), 1}});
    props.insert(QStringLiteral("none"), QVariant());
    // A QVariant can turn bytes into a string, but the choice goes by the stored type, so they are
    // dropped like the list.
    props.insert(QStringLiteral("bytes"), QByteArray("x"));

    const Json out = scrubProps(props);
    // Same keys in the same order as the properties.
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    // QVariantMap sorts by key, so the expected order starts with "big" and not with "count",
    // which was inserted first.
    std::vector<std::string> expected;
    for (auto it = props.cbegin(); it != props.cend(); ++it) expected.push_back(it.key().toStdString());
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(out["count"], Json(3));
    EXPECT_EQ(out["ratio"], Json(0.5));
    EXPECT_EQ(out["big"], Json(std::int64_t(1) << 40));
    EXPECT_EQ(out["flag"], Json(true));
    // Cut to 40 first: the coordinate is whole within the first 40 and scrubbed.
    EXPECT_EQ(out["long"], Json(std::string(20, 'a') + "[coord] and more "));
    EXPECT_EQ(out["name"], Json("[text]"));
    // The keys stay and only the values are replaced, so a report still shows which properties
    // were given.
    for (const char* dropped : {"list", "map", "none", "bytes"}) EXPECT_EQ(out[dropped], Json("[dropped]")) << dropped;
}

TEST(ScrubProps, SixtyCharacterTextIsCutToFortyBeforeScrubbing) {
    // A quote opened within the first 40 and closed after it no longer pairs up.
    const QString text = QString(30, QLatin1Char('b')) + QStringLiteral("\"") + QString(20, QLatin1Char('c')) +
                         QStringLiteral("\"") + QString(8, QLatin1Char('d'));
    // 30 + 1 + 20 + 1 + 8 characters.
    ASSERT_EQ(text.size(), 60);
    const Json out = scrubProps({{QStringLiteral("t"), text}});
    // The first 40 hold the 30 letters b, the opening quote and 9 letters c, so nothing matches.
    // Scrubbing first would have put [text] after the letters b.
    EXPECT_EQ(out["t"], Json(text.left(40).toStdString()));
}
