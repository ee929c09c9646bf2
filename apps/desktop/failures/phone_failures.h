#pragma once

#include "failures/failure_text.h"

#include <QString>

#include <vector>

// The failures of reaching a phone: the tools (pymobiledevice3, adb), the iPhone's helper, the
// companion app on Android. Each function builds the English text a screen translates with the
// row beside it in phone_failures.cpp.
namespace vepra::failures {

// The tool could not be started or did not get far enough to say why: its output or the reason.
QString couldNotStartPmd3(const QString& reason);
QString pmd3ExitedWith(int exitCode);
QString pmd3DidNotMountImageWithin(qint64 seconds);
QString pmd3NotInstalled();
// The tool's release takes other arguments than the ones this program is tested with.
QString pmd3RefusesArguments(const QString& toolSaid, const QString& testedRelease);

// The phone by its name, and why it could not be reached or talked to.
QString couldNotReach(const QString& device, const QString& why);
QString couldNotTalkTo(const QString& device, const QString& why);
QString lostPhone(const QString& why);
// The same after a run had the phone: the cable and adb are where to look.
QString lostPhoneCheckCable(const QString& why);
QString couldNotClearLocation(const QString& why);
// A phone an earlier run left faking, still not given back after the last try.
QString couldNotGiveBack(const QString& why);

QString adbCouldNotReach(const QString& device, const QString& why);
// adb's next step for a phone that has not allowed this computer yet (adb_client.cpp, its
// "device unauthorized" error), shown on the phone's row.
QString adbCheckForConfirmation();
// What adb said of a phone it may not open: its reason and help address, as adb wrote them, or
// empty for its bare state.
QString adbSaid(const QString& said);
// The name adb's listing gives a phone it says no model for, and that name on a Persian screen.
QString unnamedAndroidPhone();
QString unnamedAndroidPhonePersian();
QString adbDidNotAnswerWithin(const QString& device, qint64 seconds);
// The companion app on the phone did not start listening.
QString appDidNotAnswer(const QString& device);
// The companion app is not the phone's mock location app: the whole text always begins with
// `mockAppPrefix()`, which the translation finds whatever follows it.
QString notMockLocationApp();
QString mockAppPrefix();
QString notMockLocationAppShown(const QString& app);
QString notMockLocationAppPersian(const QString& app);

// The iPhone's helper and its developer image.
QString developerImageOffline();
QString developerImageNotMounted();
QString usbmuxdNotRunning();
QString iphoneDoesNotTrust();
QString iphoneNotConnected();
// An Android phone went away (unplugged) while something used it.
QString androidNotConnected();
QString developerModeOff();
QString tunnelNotOpened();
QString tunnelLost();
QString iphoneDidNotAnswer();
QString helperEnded();
// The helper's first line of what went wrong, or none.
QString helperFailed(const QString& first = {});
QString iphoneDidNotComeBack();
// The place hold on a phone was replaced before the phone had the place.
QString holdEndedBeforeSent();

// What pymobiledevice3 itself writes that a screen shows: shown in other words.
QString pmd3PasscodeRefusal();

const std::vector<FailureText>& phoneFailureTexts();

}  // namespace vepra::failures
