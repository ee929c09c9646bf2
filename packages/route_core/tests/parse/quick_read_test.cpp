// The quick XML read against the general one: every text it takes must give the very route (or
// the very failure) the general reader gives, and what it does not take it leaves to that reader.
#include "route_core/foundation_names.h"
#include "route_core/parse/gpx_parser.h"
#include "route_core/parse/kml_parser.h"
#include "route_core/parse/route_parser.h"
#include "route_core/parse/utf8_text.h"
#include "testing/corpus.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>

#include <optional>

using namespace route_core;

namespace {

// Reads each GPX or KML text by the general XML reader alone, by the quick read alone and by the
// usual entry point, and checks that the answers agree. A reading ends as an Outcome holding
// either a route or the text of a failure, so successes and failures compare alike.
// sameByEveryPath takes the general reader's Outcome as the expected one and reports whether the
// quick read answered at all. The tests run it over a corpus folder, over plain forms the quick
// read has to take, and over odd or broken texts where only agreement counts.
struct Outcome {
    std::optional<GeoRoute> route;
    std::string failure;
    // Compares both members, so two failures are equal only when their full texts match, and a
    // route never equals a failure.
    bool operator==(const Outcome&) const = default;
};

// Used for messages only. The cut at 400 characters keeps them readable, but two routes that
// differ further on print alike here even though == tells them apart.
std::string describe(const Outcome& o) { return o.route ? o.route->toString().left(400).toStdString() : o.failure; }

enum class Kind { gpx, kml };

// Only a RouteParseException becomes a failure text. Any other exception passes through and fails
// the running test, so a crash of another kind can't be taken for an agreed refusal.
template <typename Read>
Outcome outcomeOf(Read read) {
    Outcome o;
    try {
        o.route = read();
    } catch (const RouteParseException& e) {
        o.failure = e.toString().toStdString();
    }
    return o;
}

// generalOnly keeps the quick read out of this call. Without it the expected outcome could come
// from the very code under test and the comparison would prove nothing.
Outcome general(Kind kind, const QByteArray& text) {
    return outcomeOf([&] {
        if (kind == Kind::gpx) {
            parse::ReadBudget budget = parse::ReadBudget::forText(static_cast<size_t>(text.size()));
            return GpxParser::parse(parse::view(text), "fallback", budget, parse::XmlPath::generalOnly);
        }
        return KmlParser::parse(parse::view(text), "fallback", RouteFormat::kml, parse::XmlPath::generalOnly);
    });
}

// None when the quick read left the text to the general one.
std::optional<Outcome> quick(Kind kind, const QByteArray& text) {
    // Tells "left to the general reader" apart from an answer. The lambda has to return some
    // GeoRoute, so on none it returns an empty one and clears this flag, and that route is then
    // thrown away. If parseQuickly throws, the flag stays true: a failure is an answer too, and it
    // is compared with the general reader's failure.
    bool taken = true;
    Outcome o = outcomeOf([&]() -> GeoRoute {
        std::optional<GeoRoute> r;
        if (kind == Kind::gpx) {
            parse::ReadBudget budget = parse::ReadBudget::forText(static_cast<size_t>(text.size()));
            r = GpxParser::parseQuickly(parse::view(text), "fallback", budget);
        } else {
            r = KmlParser::parseQuickly(parse::view(text), "fallback");
        }
        if (!r) {
            taken = false;
            return {};
        }
        return *r;
    });
    if (!taken) return std::nullopt;
    return o;
}

Outcome usual(Kind kind, const QByteArray& text) {
    return outcomeOf([&] {
        if (kind == Kind::gpx) return GpxParser::parse(parse::view(text), "fallback");
        return KmlParser::parse(parse::view(text), "fallback");
    });
}

// Whether the quick read took the text; fails the test when any path disagrees with the general one.
bool sameByEveryPath(Kind kind, const QByteArray& bytes) {
    // Decoded once and shared, so all three readings see the same text and a difference can't come
    // from the decoding step.
    const QByteArray text = parse::decodeText(bytes);
    const Outcome expected = general(kind, text);
    // Checked before the quick read is asked, so a text that the quick read declines still has its
    // usual result compared. The second call of usual runs only when the check fails, to build the
    // message.
    EXPECT_EQ(usual(kind, text), expected) << describe(usual(kind, text)) << "\nversus\n" << describe(expected);
    const std::optional<Outcome> fast = quick(kind, text);
    // Declining is no failure here. The caller decides whether it matters: one test asserts the
    // result, one counts it and one ignores it.
    if (!fast) return false;
    EXPECT_EQ(*fast, expected) << describe(*fast) << "\nversus\n" << describe(expected);
    return true;
}

}  // namespace

TEST(QuickRead, EveryCorpusFileReadsTheSameByBothPaths) {
    VEPRA_SKIP_WITHOUT_CORPUS();
    QDirIterator it(QStringLiteral(VEPRA_CORPUS_DIR), QDirIterator::Subdirectories);
    int files = 0, taken = 0;
    QStringList left;
    while (it.hasNext()) {
        const QString path = it.next();
        // Lower case is for the extension test alone, so ".GPX" counts as well. Entries with
        // another ending are passed over before they are counted.
        const QString lower = path.toLower();
        const bool gpx = lower.endsWith(".gpx");
        if (!gpx && !lower.endsWith(".kml")) continue;
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        // A file that can't be opened ends the whole test instead of lowering the count unseen.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        ++files;
        if (sameByEveryPath(gpx ? Kind::gpx : Kind::kml, f.readAll())) ++taken;
        else left << path.mid(path.indexOf(QLatin1String("corpus/")) + 7);
    }
    // Guards against a pass on a nearly empty folder, where the share checked next would mean
    // little: with 0 files it would read 0 >= 0 and hold. That share is 80 percent in whole
    // numbers, so 120 files need at least 96 taken, as 96 * 10 = 960 = 120 * 8.
    EXPECT_GT(files, 100);
    // Real files are plain XML: nearly all of them go the quick way.
    EXPECT_GE(taken * 10, files * 8) << "left to the general reader: " << left.join(", ").toStdString();
    // Printed on success too, so a slow fall in the share can be seen before it reaches the limit
    // above.
    std::printf("quick read took %d of %d corpus files; left: %s\n", taken, files,
                left.join(", ").toUtf8().constData());
}

TEST(QuickRead, PlainFormsGoTheQuickWayAndReadTheSame) {
    struct Case {
        const char* what;
        Kind kind;
        QByteArray text;
    };
    // Two good points that make a route by themselves. Between them they use both kinds of quotes,
    // spaces around '=' and before '>', and a padded number with an exponent (4e1 is 40).
    const QByteArray pts =
        "<trkpt lat=\"1.5\" lon=\"2.5\"><ele>3</ele><time>2024-05-01T08:00:00Z</time></trkpt>"
        "<trkpt lat='-1.25' lon = '2.75' ><ele> 4e1 </ele></trkpt>";
    // No case states a route, since the general reader's answer is the expectation. Several turn
    // on exact XML rules: a CRLF or bare CR in text reads as one line feed while &#13; stays a
    // carriage return, "n<!---->m" is the single name "nm", and "]]]]><![CDATA[>" spells "]]>"
    // across two CDATA sections. The last case has no route, so there the quick read must itself
    // give the same failure instead of declining.
    const std::vector<Case> cases = {
        {"a declaration with every part", Kind::gpx,
         "<?xml version='1.0' encoding=\"ISO-8859-1\" standalone='yes' ?>\n<gpx><trk><trkseg>" + pts +
             "</trkseg></trk></gpx>\n"},
        {"no declaration, white space around", Kind::gpx,
         " \n\t<gpx><trk><trkseg>" + pts + "</trkseg></trk></gpx>\n\n"},
        {"CRLF and bare CR inside names", Kind::gpx,
         "<?xml version=\"1.0\"?>\r\n<gpx>\r\n<metadata><name> a\r\nb\rc \r</name></metadata><trk><trkseg>\r\n" + pts +
             "\r\n</trkseg></trk></gpx>\r\n"},
        {"comments everywhere", Kind::gpx,
         "<!-- before --><gpx><!-- a - b --><trk><name>n<!---->m</name><trkseg>" + pts +
             "</trkseg></trk></gpx><!-- after -->"},
        {"entities and character references", Kind::gpx,
         "<gpx><trk><name>&lt;A&amp;B&gt; &apos;&quot; &#233;&#x1F600;&#10;&#13;x</name><trkseg>" + pts +
             "</trkseg></trk></gpx>"},
        {"a CDATA name with a line end", Kind::gpx,
         "<gpx><trk><name><![CDATA[<b>&amp;\r\n]]]]><![CDATA[>x]]></name><trkseg>" + pts + "</trkseg></trk></gpx>"},
        {"prefixes declared and not", Kind::gpx,
         "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><x:name>n</x:name><g:trkseg>" + pts +
             "<g:trkpt g:lat=\"9\" lat=\"5\" lon=\"6\"/></g:trkseg></g:trk></g:gpx>"},
        {"empty elements and spaces in end tags", Kind::gpx,
         "<gpx ><trk ><name/><trkseg >" + pts + "<trkpt lat=\"7\" lon=\"8\" /></trkseg ></trk\n></gpx\t>"},
        {"names outside ASCII in text and values", Kind::gpx,
         "<gpx creator=\"Ünïcode ☃\"><wpt lat=\"1\" lon=\"1\"><name>Café ☃ 𝄞</name></wpt><trk><trkseg>" + pts +
             "</trkseg></trk></gpx>"},
        {"a waypoint pause in extensions", Kind::gpx,
         "<gpx xmlns:v=\"https://vepra.app/xmlns/gpx/1\"><wpt lat=\"1\" lon=\"1\"><extensions><v:pause> 30 </v:pause>"
         "</extensions></wpt><rte><rtept lat=\"1\" lon=\"2\"/><rtept lat=\"3\" lon=\"4\"/></rte></gpx>"},
        {"a KML line split by a comment and a reference", Kind::kml,
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>D</name><Placemark><LineString><coordinates>\n"
         "1,2,3 4,5<!-- x -->,6 7&#44;8\r\n9,10 , 11\n</coordinates></LineString></Placemark>"
         "<Placemark><name>S</name><Point><coordinates>1,1</coordinates></Point></Placemark></Document></kml>"},
        {"a gx track with a CDATA when", Kind::kml,
         "<kml xmlns:gx=\"http://www.google.com/kml/ext/2.2\"><Placemark><gx:Track><when><![CDATA[2024-05-01T08:00:00Z]]>"
         "</when><when>2024-05-01T08:00:01Z</when><gx:coord>1 2 3</gx:coord><gx:coord>4 5 6</gx:coord></gx:Track>"
         "</Placemark></kml>"},
        {"processing instructions before the root and inside it", Kind::gpx,
         "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"d.xsl\"?><gpx><?pi?><trk><name>a<?p x ? y?>b"
         "</name><trkseg>" +
             pts + "</trkseg></trk></gpx><?after?>"},
        {"prefixed attributes of different names", Kind::gpx,
         "<gpx xmlns:e=\"u\"><wpt lat=\"1\" lon=\"1\" e:a=\"1\" e:b=\"2\" xml:lang=\"en\"/><trk><trkseg>" + pts +
             "</trkseg></trk></gpx>"},
        {"a file with no route", Kind::gpx, "<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stricter than the next test: here declining fails the case even when the usual path
        // still reads the text correctly.
        EXPECT_TRUE(sameByEveryPath(c.kind, c.text)) << "left to the general reader";
    }
}

TEST(QuickRead, WhatItDoesNotTakeTheGeneralReaderDecides) {
    // These points are enough for a route, so when a case fails to read, the cause is the odd part
    // added to it and not a lack of points.
    const QByteArray pts = "<trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"/>";
    // Puts the fragment after the points, inside trkseg. A reader that stopped early and kept what
    // it had would return a two-point route, and the comparison would show it.
    auto gpx = [&](const QByteArray& inside) { return "<gpx><trk><trkseg>" + pts + inside + "</trkseg></trk></gpx>"; };
    // Well-formed XML whose only oddity is depth: 300 nested x elements under gpx, trk and trkseg
    // make 303 open elements.
    QByteArray deep = "<gpx><trk><trkseg>" + pts;
    for (int i = 0; i < 300; ++i) deep += "<x>";
    for (int i = 0; i < 300; ++i) deep += "</x>";
    deep += "</trkseg></trk></gpx>";
    // Some of these are broken XML, such as a mismatched end tag, "&#0;" or "--" inside a comment.
    // Others are legal but unusual, such as a character reference in a value, a document type or
    // an element name outside ASCII. The table doesn't say which is which: whatever the general
    // reader decides, a route or a failure, is what the usual path must give.
    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"a mismatched end tag", gpx("<a></b>")},
        {"an end tag that only starts the same", "<gpx><trk><trkseg>" + pts + "</trksegx></trk></gpx>"},
        {"an element left open", "<gpx><trk><trkseg>" + pts},
        {"text after the root", gpx("") + "x"},
        {"a second root", gpx("") + "<gpx/>"},
        {"a duplicate attribute", gpx("<a b=\"1\" b=\"2\"/>")},
        {"a duplicate namespace declaration", gpx("<a xmlns:p=\"u\" xmlns:p=\"v\"/>")},
        {"two prefixed attributes", gpx("<a p:b=\"1\" q:b=\"2\" xmlns:p=\"u\" xmlns:q=\"u\"/>")},
        {"'<' in a value", gpx("<a b=\"<\"/>")},
        {"a reference in a value",
         "<gpx><trk><trkseg><trkpt lat=\"&#49;\" lon=\"2\"/>" + pts + "</trkseg></trk></gpx>"},
        {"a line end in a value", "<gpx><trk><trkseg><trkpt lat=\"1\n\" lon=\"\t2\"/>" + pts + "</trkseg></trk></gpx>"},
        {"attributes run together", gpx("<a b=\"1\"c=\"2\"/>")},
        {"a bare ampersand", gpx("a & b")},
        {"an undefined entity", gpx("&nbsp;")},
        {"a reference to no character", gpx("&#0;")},
        {"a reference past Unicode", gpx("&#x110000;")},
        {"an empty reference", gpx("&#;")},
        {"']]>' in text", gpx("a ]]> b")},
        {"a control character", gpx("a \x01 b")},
        {"U+FFFF", gpx("a \xEF\xBF\xBF b")},
        {"U+FFFE in a comment", gpx("<!-- \xEF\xBF\xBE -->")},
        {"'--' inside a comment", gpx("<!-- a -- b -->")},
        {"a comment ending in '-'", gpx("<!-- a --->")},
        {"an unclosed comment", gpx("<!-- a")},
        {"an unclosed CDATA", gpx("<![CDATA[ a")},
        {"a document type",
         "<!DOCTYPE gpx [<!ENTITY e \"x\">]><gpx><trk><name>&e;</name><trkseg>" + pts + "</trkseg></trk></gpx>"},
        {"a processing instruction named xml", gpx("<?xml version=\"1.0\"?>")},
        {"a processing instruction named XML before the root", "<?XML version=\"1.0\"?>" + gpx("")},
        {"a processing instruction without space after its name", gpx("<?pi-x?>") + gpx("<?pi\"x\"?>")},
        {"an unclosed processing instruction", gpx("<?pi x")},
        {"a processing instruction with a colon in its name", gpx("<?a:b x?>")},
        {"a declaration of version 1.1", "<?xml version=\"1.1\"?>" + gpx("")},
        {"a declaration out of order", "<?xml encoding=\"UTF-8\" version=\"1.0\"?>" + gpx("")},
        {"a declaration naming UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + gpx("")},
        {"a declaration with a bad encoding name", "<?xml version=\"1.0\" encoding=\"8bit\"?>" + gpx("")},
        {"a declaration with an encoding and no value", "<?xml version=\"1.0\" encoding ?>" + gpx("")},
        {"a declaration without space between its parts", "<?xml version=\"1.0\"encoding=\"UTF-8\"?>" + gpx("")},
        {"a declaration with a bad standalone", "<?xml version=\"1.0\" standalone=\"maybe\"?>" + gpx("")},
        {"a declaration after white space and a comment", "<!-- c --><?xml version=\"1.0\"?>" + gpx("")},
        {"a name outside ASCII", gpx("<café>x</café>")},
        {"a name with two colons", gpx("<a:b:c/>")},
        {"a name with a colon at its end", gpx("<a:/>")},
        {"an element prefixed xmlns", gpx("<xmlns:a/>")},
        {"binding the xml prefix", gpx("<a xmlns:xml=\"u\"/>")},
        {"nesting past the limit", deep},
        {"form feed after the root", gpx("") + "\f"},
        {"nothing but white space", " \n "},
        {"nothing", ""},
        {"a root that never opens", "<?xml version=\"1.0\"?>"},
        {"an unfinished start tag", "<gpx><trk a=\"1\""},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // The result is not asserted, so a case passes whether the quick read declines it or
        // answers just as the general reader does. What fails is an answer that differs.
        sameByEveryPath(Kind::gpx, text);
    }
}
