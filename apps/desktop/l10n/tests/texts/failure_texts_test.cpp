// Every failure the code can build, through the functions that build it, read back through the
// real translation: a wording changed at its source without its row shows English on a Persian
// screen, and fails here.
#include "failures/control_failures.h"
#include "failures/failure_text.h"
#include "failures/phone_failures.h"
#include "failures/place_failures.h"
#include "failures/playback_failures.h"
#include "failures/toolchain_failures.h"
#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace vepra {
namespace {

using namespace failures;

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
const QString kSaid = QStringLiteral("socket closed (errno 104)");
const QString kCommand = QStringLiteral("sudo /opt/venv/bin/pymobiledevice3 lockdown start-tunnel");

std::vector<Built> everyFailure() {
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
    };
    return names;
}

// The Latin words of a text once its arguments are taken out.
QStringList latinWordsBeside(QString text, const QStringList& arguments) {
    for (const QString& argument : arguments) text.replace(argument, QStringLiteral(" "));
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z0-9_'-]*(?:\\.[A-Za-z0-9]+)*"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const QString found = it.next().captured();
        if (!latinNames().contains(found)) words << found;
    }
    return words;
}

bool matchesRow(const FailureText& row, const QString& message) {
    if (row.kind == Match::exact) return message == row.match;
    QString body = row.match;
    body.replace(QStringLiteral("%app"), QRegularExpression::escape(productName()));
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (row.dotAll) options |= QRegularExpression::DotMatchesEverythingOption;
    return QRegularExpression(QStringLiteral("\\A") + body + QStringLiteral("\\z"), options).match(message).hasMatch();
}

TEST(FailureTexts, EveryFailureTheCodeBuildsHasItsPersianForm) {
    const QString app = QStringLiteral("وپرا");
    for (const Built& built : everyFailure()) {
        SCOPED_TRACE(built.name);
        const QString english = localizeMessage(AppLocalizations::english(), QStringLiteral("Vepra"), built.message);
        EXPECT_EQ(english, built.shownInEnglish.isEmpty() ? built.message : built.shownInEnglish);

        const QString persian = localizeMessage(AppLocalizations::persian(), app, built.message);
        EXPECT_NE(persian, built.message) << "no row translates: " << built.message.toStdString();
        EXPECT_NE(persian, english);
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
    const std::vector<Built> built = everyFailure();
    for (const FailureText& row : failureTexts()) {
        bool used = false;
        for (const Built& failure : built) used = used || matchesRow(row, failure.message);
        EXPECT_TRUE(used) << "no failure builds: " << row.match.toStdString();
    }
}

TEST(FailureTexts, TheMockAppRefusalKeepsItsAdviceWhateverFollows) {
    // The phone's refusal may go on to name the device: the advice is the same.
    const QString refusal = notMockLocationApp() + QStringLiteral(" (Pixel 7, code 3)");
    EXPECT_TRUE(refusal.startsWith(mockAppPrefix()));
    EXPECT_EQ(localizeMessage(AppLocalizations::english(), QStringLiteral("Vepra"), refusal), notMockLocationApp());
    EXPECT_EQ(localizeMessage(AppLocalizations::persian(), QStringLiteral("وپرا"), refusal),
              notMockLocationAppPersian(QStringLiteral("وپرا")));
}

}  // namespace
}  // namespace vepra
