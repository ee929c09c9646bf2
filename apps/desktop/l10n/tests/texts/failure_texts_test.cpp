// Every failure the code can build, through the functions that build it, read back through the
// real translation: a wording changed at its source without its row shows English on a Persian
// screen, and fails here.
#include "failures/control_failures.h"
#include "failures/failure_text.h"
#include "failures/phone_failures.h"
#include "failures/place_failures.h"
#include "failures/playback_failures.h"
#include "failures/toolchain_failures.h"
#include "foundation/core/errors.h"
#include "foundation/core/zip_archive.h"
#include "foundation/storage/atomic_file.h"
#include "foundation/storage/file_system_exception.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"
#include "route_core/parse/kmz_parser.h"
#include "route_core/parse/read_budget.h"
#include "route_core/parse/route_parser.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace vepra {
namespace {

using namespace failures;

// One message and what is expected of its translation. The name is there for the trace, to tell
// which entry failed. The arguments are used twice: they must be found whole in the Persian text,
// and they are taken out before it is searched for leftover English.
struct Built {
    const char* name;
    QString message;
    // What the message carries from outside (names, tool output), kept as it is in Persian.
    QStringList arguments;
    // The clearer English shown instead, or empty for the message itself.
    QString shownInEnglish = {};
};

// Sample arguments: a device name, what a tool or the system said, numbers.
const QString kDevice = QStringLiteral("Pixel 7");
// Holds brackets and digits, as the system's own words may. A pattern that stopped at one of them
// would cut the text short, and the check that arguments arrive whole would fail.
const QString kSaid = QStringLiteral("socket closed (errno 104)");
const QString kCommand = QStringLiteral("sudo /opt/venv/bin/pymobiledevice3 lockdown start-tunnel");

// What the route core's readers refuse a file with.
route_core::RouteParseException refusal(const std::function<void()>& read) {
    // The exception is returned as a copy, so its message and lists can be read after the handler
    // has ended. An exception of another type is not caught here and fails the test that asked for
    // the list.
    try {
        read();
    } catch (const route_core::RouteParseException& e) {
        return e;
    }
    // Reached when the reader accepted the input. FAIL cannot be used in a function that returns a
    // value, so the failure is recorded and an empty exception is returned, which lets the rest of
    // the list be built.
    ADD_FAILURE() << "the file was read";
    return route_core::RouteParseException(QString());
}

// For plain text input: QByteArray copies up to the first zero byte, so zip bytes would be cut
// short. The KMZ cases built by zipOf therefore call the parser themselves inside refusal.
route_core::RouteParseException refusalOf(const char* text, const char* fileName) {
    return refusal([&] { route_core::parseRouteFile(QByteArray(text), QString::fromLatin1(fileName)); });
}

// Gives the same bytes to every entry, which is enough because the cases differ in the names, the
// number of entries and the size of the KML.
QByteArray zipOf(const QStringList& names, const QByteArray& bytes) {
    foundation::ZipWriter zip;
    for (const QString& name : names) zip.add(name, bytes);
    return zip.finish();
}

// What the atomic write refuses to write `path` with.
foundation::FileSystemException writeRefusal(const QString& path) {
    try {
        // One byte will do, since both paths used below fail because of what is already on the
        // disk and not because of the content.
        foundation::writeFileAtomically(path, QByteArray("x"));
    } catch (const foundation::FileSystemException& e) {
        return e;
    }
    // As in refusal, a write that went through is recorded without stopping, and an exception with
    // an empty message stands in the list.
    ADD_FAILURE() << "written: " << path.toStdString();
    return foundation::FileSystemException(QString(), path);
}

// The texts the route core and the foundation write below this layer, made by their own code
// where a small input makes them; the rest as their own tests hold them.
std::vector<Built> everyLowerLayerText() {
    // A lone waypoint makes no route, so this one refusal supplies two entries: the message itself
    // and the count "1 waypoint" in found().
    const auto waypointOnly = refusalOf("<gpx><wpt lat=\"1\" lon=\"2\"/></gpx>", "w.gpx");
    const auto nothing = refusalOf("<gpx></gpx>", "e.gpx");
    // A track and a route of one point each are too short to be a route. Both are reported, the
    // track first, and the indices 0 and 1 in the list below depend on that order.
    const auto onePoint = refusalOf(
        "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk><rte><rtept "
        "lat=\"1\" lon=\"2\"/></rte></gpx>",
        "t.gpx");
    // One placemark with a point, and one image overlay, give three counts in found(): placemark,
    // point, overlay. The entries below read them by index, so a change in the order of reporting
    // shows up as a wrong argument or a missing row.
    const auto kmlThings = refusalOf(
        "<kml><Document><Placemark><Point><coordinates>2,1</coordinates></Point></Placemark><GroundOverlay/>"
        "</Document></kml>",
        "k.kml");
    const auto broken = refusalOf("<gpx", "b.gpx");
    // 300 open tags go past the depth of 256 that the message names. None of them is closed, so
    // the depth has to be noticed while reading, before the missing end is. The pointer from
    // constData is into a temporary that lives until refusalOf returns, and refusalOf makes its
    // own copy.
    const auto deep = refusalOf(QByteArray("<gpx>").append(QByteArray("<a>").repeated(300)).constData(), "d.gpx");
    // Cut-off JSON gives a syntax error with the library's words after it, while the next case is
    // valid JSON of the wrong kind, an array, and has a fixed sentence of its own.
    const auto badJson = refusalOf("{", "j.geojson");
    const auto notObject = refusalOf("[]", "l.geojson");
    const auto unsupported = refusalOf("just words", "notes.txt");
    const auto notZip = refusalOf("not a zip", "z.kmz");
    // A readable zip without any KML, unlike the case above, which is no zip at all. The one photo
    // is what the counted file in found() stands for.
    const auto noKml = refusal([] { route_core::KmzParser::parse(zipOf({"photo.jpg"}, "x"), "n"); });
    route_core::KmzLimits fewEntries;
    // Three names against a limit of two: the refusal says 3 in found() and 2 in expected(), so a
    // mix-up of the two numbers would be noticed.
    fewEntries.maxEntries = 2;
    const auto manyEntries = refusal([&] {
        route_core::KmzParser::parse(zipOf({"a.kml", "b.kml", "c.kml"}, "<kml/>"), "m", fewEntries);
    });
    route_core::KmzLimits smallKml;
    // The entry is 9005 bytes, five for the tag and 9000 spaces, well over this limit. Both texts
    // name the limit of 4096 and not the real size, which is why both entries below carry the same
    // argument.
    smallKml.maxKmlBytes = 4096;
    const auto bigKml = refusal([&] {
        route_core::KmzParser::parse(zipOf({"doc.kml"}, QByteArray("<kml>").append(QByteArray(9000, ' '))), "b",
                                     smallKml);
    });
    const auto tooMuch = refusal([] {
        // The budget is used directly, so no large file is needed: it allows 1 MiB (1 << 20 bytes)
        // and is charged 2 MiB in one step. Both texts name the 1 MiB that was allowed.
        route_core::parse::ReadBudget budget(1 << 20);
        budget.charge(2 << 20);
    });
    // A folder where the file should go, and a file where its folder should go.
    QTemporaryDir folder;
    // A folder already holds this name, so the file cannot take it.
    QDir(folder.path()).mkdir(QStringLiteral("taken"));
    QFile blocker(folder.filePath(QStringLiteral("plain")));
    // Opening for writing creates the empty file; it then blocks the path "plain/inside/file",
    // whose parent folders cannot be made below a file.
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    // The two refusals are different sentences, one about opening the file and one about creating
    // its folder. Their messages are finished texts by now, so it does not matter that
    // QTemporaryDir removes the folder when this function returns.
    const auto notOpened = writeRefusal(folder.filePath(QStringLiteral("taken")));
    const auto noFolder = writeRefusal(folder.filePath(QStringLiteral("plain/inside/file")));
    // Cuts off "XML error: ", 11 characters, and on the next line "JSON error: ", 12 characters,
    // to leave the libraries' own words as the argument. value(0) gives an empty string where an
    // index would be out of range, if nothing was found.
    const QString xmlSaid = broken.found().value(0).mid(11);
    const QString jsonSaid = badJson.found().value(0).mid(12);
    // Whatever an entry does not list as an argument has to come out in Persian: "No space left on
    // device" is not listed and must be translated, while the path beside it is listed and must
    // stay. In the "Cannot open file" entry, mid(18) skips "Cannot open file (" and chopped(1)
    // drops the closing bracket, which leaves the system's reason.
    return {
        {"Unsupported file", unsupported.message(), {}},
        {"No route in this file", waypointOnly.message(), {}},
        {"a counted waypoint", waypointOnly.found().value(0), {QStringLiteral("1")}},
        {"nothing usable", nothing.found().value(0), {}},
        {"a counted track point", onePoint.found().value(0), {QStringLiteral("1")}},
        {"a counted route point", onePoint.found().value(1), {QStringLiteral("1")}},
        {"a counted placemark", kmlThings.found().value(0), {QStringLiteral("1")}},
        {"a counted point", kmlThings.found().value(1), {QStringLiteral("1")}},
        {"a counted image overlay", kmlThings.found().value(2), {QStringLiteral("1")}},
        {"counted polygons", QStringLiteral("2 polygons"), {QStringLiteral("2")}},
        {"This file is not valid", broken.message(), {QStringLiteral("GPX")}},
        {"XML error", broken.found().value(0), {xmlSaid}},
        {"XML nested too deeply", deep.found().value(0), {QStringLiteral("256")}},
        {"JSON error", badJson.found().value(0), {jsonSaid}},
        {"JSON that is not an object", notObject.found().value(0), {}},
        {"This file is not a valid KMZ", notZip.message(), {}},
        {"not a zip archive", notZip.found().value(0), {}},
        {"a zip with doc.kml", notZip.expected().value(0), {}},
        {"No KML inside this KMZ", noKml.message(), {}},
        {"a counted file", noKml.found().value(0), {QStringLiteral("1")}},
        {"any .kml file", noKml.expected().value(1), {}},
        {"This KMZ is too large", manyEntries.message(), {}},
        {"counted entries", manyEntries.found().value(0), {QStringLiteral("3")}},
        {"at most entries", manyEntries.expected().value(0), {QStringLiteral("2")}},
        {"a KML entry over", bigKml.found().value(0), {QStringLiteral("4096 bytes")}},
        {"at most of KML", bigKml.expected().value(0), {QStringLiteral("4096 bytes")}},
        {"This file is too large to read", tooMuch.message(), {}},
        {"route data over", tooMuch.found().value(0), {QStringLiteral("1 MiB")}},
        {"at most of points and names", tooMuch.expected().value(0), {QStringLiteral("1 MiB")}},
        // The library (its own test holds the wording).
        {"No file for route", QStringLiteral("No file for route 7f3a9c"), {QStringLiteral("7f3a9c")}},
        // The foundation's exception kinds around a library's or the system's words.
        {"SocketException", foundation::SocketException(kSaid).toString(), {kSaid}},
        {"TimeoutException", foundation::TimeoutException(kSaid).toString(), {kSaid}},
        {"TimeoutException bare", foundation::TimeoutException(QString()).toString(), {}},
        {"FormatException", foundation::FormatException(kSaid).toString(), {kSaid}},
        {"FormatException bare", foundation::FormatException(QString()).toString(), {}},
        {"Bad state", foundation::StateError(kSaid).toString(), {kSaid}},
        // The file store's, with the system's reason.
        {"Cannot open file", notOpened.message(), {notOpened.message().mid(18).chopped(1)}},
        {"Cannot create folder", noFolder.message(), {}},
        {"FileSystemException",
         foundation::FileSystemException(QStringLiteral("No space left on device"),
                                         QStringLiteral("/data/r/source.gpx"))
             .toString(),
         {QStringLiteral("/data/r/source.gpx")}},
        {"Cannot write file", QStringLiteral("Cannot write file (No space left on device)"), {}},
        {"Cannot read file", QStringLiteral("Cannot read file (Input/output error)"), {}},
        {"Not a regular file", QStringLiteral("Not a regular file"), {}},
        {"File is larger than", QStringLiteral("File is larger than 1048576 bytes"), {QStringLiteral("1048576")}},
        // The loopback client's own sentences (its tests hold the wording).
        {"no HTTP answer", QStringLiteral("The peer did not answer in HTTP"), {}},
        {"unreadable length", QStringLiteral("The answer's length is unreadable"), {}},
        {"unreadable chunks", QStringLiteral("The answer's chunks are unreadable"), {}},
        {"no answer in ms",
         QStringLiteral("No answer from 127.0.0.1:41234 within 5000 ms"),
         {QStringLiteral("127.0.0.1:41234"), QStringLiteral("5000")}},
        {"no answer in s",
         QStringLiteral("No answer from api.example within 2.5 s"),
         {QStringLiteral("api.example"), QStringLiteral("2.5")}},
        {"invalid UTF-8", QStringLiteral("Invalid UTF-8 byte (at offset 17)"), {QStringLiteral("17")}},
    };
}

// The tests know a failure only through this list, so a new one is added by hand, once for each
// wording it can take. That is why functions with a Windows flag or an optional detail appear
// twice.
std::vector<Built> everyFailure() {
    // Some samples sit at the edges of the patterns: the traceback has line breaks, so its row
    // must match across lines, and the exit code -9 needs a pattern that takes a minus sign. An
    // entry with a fourth value is one whose English is also replaced by a clearer sentence.
    return {
        // The phones and their tools.
        {"couldNotStartPmd3",
         couldNotStartPmd3(QStringLiteral("Traceback\n  line 2\nOSError")),
         {QStringLiteral("Traceback\n  line 2\nOSError")}},
        {"pmd3ExitedWith", pmd3ExitedWith(-9), {QStringLiteral("-9")}},
        {"pmd3DidNotMountImageWithin", pmd3DidNotMountImageWithin(120), {QStringLiteral("120")}},
        {"pmd3NotInstalled", pmd3NotInstalled(), {}},
        {"pmd3RefusesArguments",
         pmd3RefusesArguments(QStringLiteral("No such option: --userspace"), QStringLiteral("4.14.6")),
         {QStringLiteral("No such option: --userspace"), QStringLiteral("4.14.6")}},
        {"couldNotReach",
         couldNotReach(QStringLiteral("127.0.0.1:8765"), kSaid),
         {QStringLiteral("127.0.0.1:8765"), kSaid}},
        {"couldNotTalkTo", couldNotTalkTo(kDevice, kSaid), {kDevice, kSaid}},
        {"lostPhone", lostPhone(kSaid), {kSaid}},
        {"lostPhoneCheckCable", lostPhoneCheckCable(kSaid), {kSaid}},
        {"couldNotClearLocation", couldNotClearLocation(kSaid), {kSaid}},
        {"couldNotGiveBack", couldNotGiveBack(kSaid), {kSaid}},
        {"adbCouldNotReach",
         adbCouldNotReach(kDevice, QStringLiteral("error: device offline")),
         {kDevice, QStringLiteral("error: device offline")}},
        {"adbDidNotAnswerWithin", adbDidNotAnswerWithin(kDevice, 20), {kDevice, QStringLiteral("20")}},
        {"adbCheckForConfirmation", adbCheckForConfirmation(), {}},
        {"adbSaid",
         adbSaid(QStringLiteral("user in plugdev group; see http://developer.android.com/tools/device.html")),
         {QStringLiteral("user in plugdev group; see http://developer.android.com/tools/device.html")}},
        {"adbSaid its bare state", adbSaid(QString()), {}},
        {"appDidNotAnswer", appDidNotAnswer(kDevice), {kDevice}},
        {"notMockLocationApp", notMockLocationApp(), {}},
        {"developerImageOffline", developerImageOffline(), {}},
        {"developerImageNotMounted", developerImageNotMounted(), {}},
        {"usbmuxdNotRunning", usbmuxdNotRunning(), {}},
        {"iphoneDoesNotTrust", iphoneDoesNotTrust(), {}},
        {"iphoneNotConnected", iphoneNotConnected(), {}},
        {"androidNotConnected", androidNotConnected(), {}},
        {"developerModeOff", developerModeOff(), {}},
        {"tunnelNotOpened", tunnelNotOpened(), {}},
        {"tunnelLost", tunnelLost(), {}},
        {"iphoneDidNotAnswer", iphoneDidNotAnswer(), {}},
        {"helperEnded", helperEnded(), {}},
        {"helperFailed", helperFailed(), {}},
        {"helperFailed with its line",
         helperFailed(QStringLiteral("No module named 'pymobiledevice3'")),
         {QStringLiteral("No module named 'pymobiledevice3'")}},
        {"iphoneDidNotComeBack", iphoneDidNotComeBack(), {}},
        {"holdEndedBeforeSent", holdEndedBeforeSent(), {}},
        {"pmd3PasscodeRefusal",
         pmd3PasscodeRefusal(),
         {},
         QStringLiteral("Developer Mode cannot be turned on from here while the iPhone has a passcode: turn it on in "
                        "Settings › Privacy & Security › Developer Mode.")},
        // The player, its detours and reroutes.
        {"nothingPlaying", nothingPlaying(), {}},
        {"pickSavedRouteForAndroid", pickSavedRouteForAndroid(), {}},
        {"couldNotReadSavedRoute", couldNotReadSavedRoute(kSaid), {kSaid}},
        {"couldNotBuildTimeline", couldNotBuildTimeline(kSaid), {kSaid}},
        {"couldNotWriteTrack", couldNotWriteTrack(kSaid), {kSaid}},
        {"pmd3EndedBeforeRoutePlayed", pmd3EndedBeforeRoutePlayed(), {}},
        {"phoneReportedError", phoneReportedError(), {}},
        {"liveDetoursNotPingPong", liveDetoursNotPingPong(), {}},
        {"phoneStillStartingRoute", phoneStillStartingRoute(), {}},
        {"routeChangedWhileDetourPrepared", routeChangedWhileDetourPrepared(), {}},
        {"couldNotApplyDetour", couldNotApplyDetour(kSaid), {kSaid}},
        {"addRoutingServiceFirst",
         addRoutingServiceFirst(),
         {},
         QStringLiteral("Directions follow real roads with your own routing service: Neshan, GraphHopper or an OSRM "
                        "server. Add it in Settings › Routing.")},
        {"alreadyFindingRoad", alreadyFindingRoad(), {}},
        {"routeChangedWhileFindingRoad", routeChangedWhileFindingRoad(), {}},
        // Places and the address search.
        {"phoneStoppedHoldingPlace", phoneStoppedHoldingPlace(kSaid), {kSaid}},
        {"couldNotSavePlace", couldNotSavePlace(kSaid), {kSaid}},
        {"noAddressSearch", noAddressSearch(), {}, QStringLiteral("This computer has no address search.")},
        {"searchFailed", searchFailed(), {}},
        // The control interface.
        {"portBusy", portBusy(8766, kSaid), {QStringLiteral("8766"), kSaid}},
        // Installing pymobiledevice3 and its tunnel service.
        {"noPython", noPython(false), {}},
        {"noPython on Windows", noPython(true), {}},
        {"onlyStorePythonAlias", onlyStorePythonAlias(), {}},
        {"pythonTooOld", pythonTooOld(QStringLiteral("3.8.10")), {QStringLiteral("3.8.10")}},
        {"noVirtualEnvironment", noVirtualEnvironment(false), {}},
        {"noVirtualEnvironment on Windows", noVirtualEnvironment(true), {}},
        {"noDataFolderForPmd3", noDataFolderForPmd3(), {}},
        {"installFailedWithExitCode", installFailedWithExitCode(2), {QStringLiteral("2")}},
        {"passwordPromptClosed", passwordPromptClosed(), {}},
        {"adminRightsNotGiven", adminRightsNotGiven(), {}},
        {"adminRightsNotGiven with what was said", adminRightsNotGiven(kSaid), {kSaid}},
        {"windowsCouldNotAskForAdmin", windowsCouldNotAskForAdmin(kSaid, kCommand), {kSaid, kCommand}},
        {"pkexecNotInstalled", pkexecNotInstalled(kCommand), {kCommand}},
        {"tunnelStoppedRightAfterStart", tunnelStoppedRightAfterStart(false, kCommand), {kCommand}},
        {"tunnelStoppedRightAfterStart on Windows", tunnelStoppedRightAfterStart(true, kCommand), {kCommand}},
    };
}

// Names a Persian sentence keeps in Latin letters: tools, services, the iPhone's own setting and
// button names, commands.
const QSet<QString>& latinNames() {
    // A name added here is allowed in every Persian text, so it should be one a reader expects in
    // Latin letters. The comparison is by whole word and by case, hence both "Python" and
    // "python", "KML" and "kml". Names with a dot or hyphen, such as "doc.kml" and "python3-venv",
    // are single entries because the word pattern below keeps them together.
    static const QSet<QString> names = {
        QStringLiteral("pymobiledevice3"),
        QStringLiteral("adb"),
        QStringLiteral("USB"),
        QStringLiteral("usbmuxd"),
        QStringLiteral("Trust"),
        QStringLiteral("Developer"),
        QStringLiteral("Mode"),
        QStringLiteral("Settings"),
        QStringLiteral("Privacy"),
        QStringLiteral("Security"),
        QStringLiteral("Python"),
        QStringLiteral("python"),
        QStringLiteral("python.org"),
        QStringLiteral("python3-venv"),
        QStringLiteral("sudo"),
        QStringLiteral("apt"),
        QStringLiteral("install"),
        QStringLiteral("pkexec"),
        QStringLiteral("GraphHopper"),
        QStringLiteral("OSRM"),
        QStringLiteral("XML"),
        QStringLiteral("JSON"),
        QStringLiteral("KML"),
        QStringLiteral("KMZ"),
        QStringLiteral("kml"),
        QStringLiteral("zip"),
        QStringLiteral("doc.kml"),
        QStringLiteral("HTTP"),
        QStringLiteral("UTF-8"),
    };
    return names;
}

// The Latin words of a text once its arguments are taken out.
QStringList latinWordsBeside(QString text, const QStringList& arguments) {
    // The arguments go first, since they are Latin words that belong in the sentence. Each leaves
    // a space behind, so the words on its two sides do not run together into one that matches no
    // known name.
    for (const QString& argument : arguments) text.replace(argument, QStringLiteral(" "));
    // A word starts with a letter and may go on with digits, hyphens and dots that have something
    // after them: "python.org" and "UTF-8" are one word each, while "adb." at the end of a
    // sentence gives "adb". Plain numbers are not words, and Persian letters are outside A-Z, so
    // neither is reported.
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9_'-]*(?:\\.[A-Za-z0-9]+)*"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        if (!latinNames().contains(found)) words << found;
    }
    return words;
}

// Tries one row by itself, without the lookup, so the result does not depend on the order of the
// table.
bool matchesRow(const FailureText& row, const QString& message) {
    // An exact row is compared as plain text; a dot or question mark in it has no special meaning.
    if (row.kind == Match::exact) return message == row.match;
    QString body = row.match;
    // The product name is escaped before it goes into the pattern, so any special character in it
    // would match only itself.
    body.replace(QStringLiteral("%app"), QRegularExpression::escape(productName()));
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    // Without this a dot stops at a line break, and a message that carries a multi-line traceback
    // would not fit its row.
    if (row.dotAll) options |= QRegularExpression::DotMatchesEverythingOption;
    // The whole message has to fit: \A and \z are its very start and end, and \z does not allow a
    // trailing line break as $ would. They are simply joined to the row's text, so a row that
    // offers alternatives with | must group them itself.
    return QRegularExpression(QStringLiteral("\\A") + body + QStringLiteral("\\z"), options).match(message).hasMatch();
}

std::vector<Built> everyText() {
    std::vector<Built> all = everyFailure();
    // Kept in a variable because insert needs both iterators from the same vector; two calls would
    // give iterators into two different ones. Each call of everyText runs the parsers and the
    // refused file writes again.
    const std::vector<Built> lower = everyLowerLayerText();
    all.insert(all.end(), lower.begin(), lower.end());
    return all;
}

TEST(FailureTexts, EveryFailureTheCodeBuildsHasItsPersianForm) {
    const QString app = QStringLiteral("وپرا");
    for (const Built& built : everyText()) {
        SCOPED_TRACE(built.name);
        const QString english = localizeMessage(AppLocalizations::english(), QStringLiteral("Vepra"), built.message);
        // English normally passes through unchanged; where shownInEnglish is set, that text must
        // be shown in place of the original.
        EXPECT_EQ(english, built.shownInEnglish.isEmpty() ? built.message : built.shownInEnglish);

        const QString persian = localizeMessage(AppLocalizations::persian(), app, built.message);
        // A message no row knows comes back as it was, so equality here means a missing or
        // outdated row.
        EXPECT_NE(persian, built.message) << "no row translates: " << built.message.toStdString();
        // Not the same check as the line above: for an entry with a clearer English text, a row
        // lacking its Persian could show that English, which differs from the message and would
        // pass there.
        EXPECT_NE(persian, english);
        // Catches a sentence that is only partly translated, such as a Persian opening around a
        // cause left in English, which the two comparisons above would let through.
        EXPECT_TRUE(latinWordsBeside(persian, built.arguments).isEmpty())
            << persian.toStdString() << "\n  English left: "
            << latinWordsBeside(persian, built.arguments).join(QStringLiteral(", ")).toStdString();
        // What the message carries reaches the Persian sentence whole.
        for (const QString& argument : built.arguments) {
            EXPECT_TRUE(persian.contains(argument)) << argument.toStdString() << " in " << persian.toStdString();
        }
        // The product name is shown in the active language, never the English one.
        EXPECT_FALSE(persian.contains(productName())) << persian.toStdString();
    }
}

TEST(FailureTexts, EveryRowIsOneTheCodeBuilds) {
    // A row nothing builds is one whose source changed its wording.
    const std::vector<Built> built = everyText();
    // The other direction of the test above: there each message needs a row, here each row needs a
    // message. Together they notice a wording changed on either side alone.
    for (const FailureText& row : failureTexts()) {
        bool used = false;
        // Once a message has fitted, || skips the remaining pattern matches for this row. One
        // fitting message is enough, and the same message may fit several rows.
        for (const Built& failure : built) used = used || matchesRow(row, failure.message);
        EXPECT_TRUE(used) << "no failure builds: " << row.match.toStdString();
    }
}

TEST(FailureTexts, ASentenceInsideAnotherIsPersianToo) {
    // The cause after a colon is itself a text of the table, or Qt's, or the kind of exception
    // before the system's words: each is said in Persian, and only words from outside stay.
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    struct Case {
        QString message;
        QString persian;
    };
    // In the first case three layers are translated in turn: lostPhone's sentence, the kind of
    // exception, then "Connection refused". In the second the cause is followed by fixed advice,
    // so it has to be split off at both ends. In the third the address is isolated but the 5000 is
    // not. The last has no isolates around the phone, because its general name becomes Persian
    // words and not a foreign name.
    const Case cases[] = {
        {lostPhone(foundation::SocketException(QStringLiteral("Connection refused")).toString()),
         QStringLiteral("ارتباط با گوشی قطع شد: خطای اتصال: اتصال پذیرفته نشد")},
        {lostPhoneCheckCable(foundation::SocketException(QStringLiteral("The peer did not answer in HTTP")).toString()),
         QStringLiteral("ارتباط با گوشی قطع شد: خطای اتصال: طرف دیگر به زبان HTTP جواب نداد. کابل USB و adb را "
                        "بررسی کنید.")},
        {couldNotTalkTo(kDevice, foundation::TimeoutException(QStringLiteral("No answer from 127.0.0.1:4123 within "
                                                                             "5000 ms"))
                                     .toString()),
         QStringLiteral("ارتباط با ") + fsi + kDevice + pdi + QStringLiteral(" برقرار نشد: مهلت تمام شد: پاسخی از ") +
             fsi + QStringLiteral("127.0.0.1:4123") + pdi +
             QStringLiteral(" در 5000 میلی‌ثانیه نیامد")},
        {couldNotReadSavedRoute(foundation::StateError(QStringLiteral("No file for route 7f3a")).toString()),
         QStringLiteral(
             "مسیر ذخیره‌شده خوانده نشد: وضعیت نادرست: فایلی برای مسیر ") +
             fsi + QStringLiteral("7f3a") + pdi + QStringLiteral(" نیست")},
        // adb's own words stay as adb wrote them.
        {adbSaid(QStringLiteral("insufficient permissions for device")),
         QStringLiteral("پیام adb: ") + fsi + QStringLiteral("insufficient permissions for device") + pdi},
        // A phone adb names no model of, inside a sentence.
        {couldNotTalkTo(unnamedAndroidPhone(), kSaid),
         QStringLiteral("ارتباط با گوشی اندروید برقرار نشد: ") + fsi + kSaid + pdi},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizeMessage(AppLocalizations::persian(), QStringLiteral("وپرا"), c.message), c.persian)
            << c.message.toStdString();
        // In English the nested sentence must come back exactly as built, with no isolate
        // characters added at any layer.
        EXPECT_EQ(localizeMessage(AppLocalizations::english(), QStringLiteral("Vepra"), c.message), c.message);
    }
}

TEST(FailureTexts, TheMockAppRefusalKeepsItsAdviceWhateverFollows) {
    // The phone's refusal may go on to name the device: the advice is the same.
    const QString refusal = notMockLocationApp() + QStringLiteral(" (Pixel 7, code 3)");
    // The prefix row works only while the refusal begins with mockAppPrefix(), so this is checked
    // first; if it fails, the two comparisons below can be expected to fail for the same reason.
    EXPECT_TRUE(refusal.startsWith(mockAppPrefix()));
    // What follows the prefix is dropped and not carried along: "(Pixel 7, code 3)" is absent from
    // the expected text in both languages.
    EXPECT_EQ(localizeMessage(AppLocalizations::english(), QStringLiteral("Vepra"), refusal), notMockLocationApp());
    // The Persian advice is a function of the product name, so the name given to localizeMessage
    // must be the one that ends up in the sentence.
    EXPECT_EQ(localizeMessage(AppLocalizations::persian(), QStringLiteral("وپرا"), refusal),
              notMockLocationAppPersian(QStringLiteral("وپرا")));
}

}  // namespace
}  // namespace vepra
