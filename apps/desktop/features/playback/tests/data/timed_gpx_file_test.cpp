/*
 * Checks that a timed track is written as pure ASCII XML, so its name survives whichever
 * ASCII-compatible encoding a reader assumes. One test writes a real track, decodes its bytes
 * under several code pages and parses each result back; the other pins the escaping done by
 * asciiXml.
 */
#include "features/playback/data/timed_gpx_file.h"

#include "foundation/core/date_time.h"
#include "route_core/geo/geodesy.h"
#include "route_core/parse/gpx_parser.h"
#include "route_core/timeline/timeline_generator.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testing/fake_tools.h"

namespace vepra {
namespace {

// Two points are enough for a timeline with movement; the name is the part that the test follows
// through the file.
route_core::Timeline timelineOf(const QString& name) {
    route_core::GeoRoute route;
    route.name = name;
    route_core::GeoPoint start;
    start.lat = 35.6892;
    start.lng = 51.389;
    route.points = {start, route_core::destination(start, 0, 60)};
    route_core::TimelineOptions options;
    options.speed = route_core::SpeedProfile::custom(36);
    return route_core::TimelineGenerator().generate(route, options);
}

// pymobiledevice3 opens the track without naming an encoding, so on Windows Python reads it in
// the ANSI code page: the file must read the same in every ASCII-compatible one.
TEST(TimedGpxFile, ATrackReadsTheSameInEveryAnsiCodePage) {
    QTemporaryDir tmp;
    testing_support::ScopedEnv tmpdir("TMPDIR", tmp.path().toUtf8());
    // The name mixes two-byte and four-byte UTF-8 sequences, so it covers characters inside and
    // beyond the 16-bit range.
    const QString name = QString::fromUtf8("\xd9\x81\xd8\xb1\xd9\x88\xd8\xaf\xda\xaf\xd8\xa7\xd9\x87 \xf0\x9f\x9b\xab");
    const auto file = TimedGpxFile::write(timelineOf(name), 0, name,
                                          *foundation::DateTime::parseIso8601(QStringLiteral("2026-12-16T10:00:00Z")));
    QFile f(file->path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A set high bit marks a byte that code pages may read differently. The assertion stops at the
    // first one.
    for (char c : bytes) ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << "a byte outside ASCII";
    for (const char* codePage : {"windows-1252", "windows-1256", "UTF-8"}) {
        SCOPED_TRACE(codePage);
        QStringDecoder decoder(codePage);
        ASSERT_TRUE(decoder.isValid());
        const QByteArray read = QString(decoder(bytes)).toUtf8();
        // The other name passed here differs from the expected one, so a track that lost its name
        // cannot pass by accident.
        const route_core::GeoRoute back = route_core::GpxParser::parse(read.toStdString(), "fallback");
        EXPECT_EQ(back.name, name);
    }
}

TEST(TimedGpxFile, AsciiXmlEscapesOnlyWhatIsOutsideAscii) {
    EXPECT_EQ(asciiXml("<name>a &amp; b</name>"), "<name>a &amp; b</name>");
    // Each character becomes one decimal reference to its code point: U+00E9 gives 233 and U+1F6EB
    // gives 128747, not a pair of surrogates.
    EXPECT_EQ(asciiXml("<name>\xc3\xa9\xf0\x9f\x9b\xab</name>"), "<name>&#233;&#128747;</name>");
}

}  // namespace
}  // namespace vepra
