/*
 * Writes the English messages about reaching a phone and keeps the table that recognises them
 * again and gives their Persian form. A caller gets a plain string from a builder, and the table
 * knows that string by its wording alone. Builders and rows repeat the sentences instead of
 * sharing constants: change a word, a blank or a full stop in one and the other must follow, or
 * the message no longer fits its row. The mock location texts and the names for an unnamed Android
 * phone have no row here.
 */
#include "failures/phone_failures.h"

namespace vepra::failures {

// reason may run over several lines, since the dot in its row also matches line breaks. An empty
// reason still fits, because the group may be empty.
QString couldNotStartPmd3(const QString& reason) {
    return QStringLiteral("Could not start pymobiledevice3: ") + reason;
}

// QString::number writes plain digits whatever the locale, with a minus for a negative code: -1
// gives "pymobiledevice3 exited with -1", which the optional minus in the row accepts.
QString pmd3ExitedWith(int exitCode) {
    return QStringLiteral("pymobiledevice3 exited with ") + QString::number(exitCode);
}

// seconds must not be negative: the row takes digits only, so 60 fits and -1 does not.
QString pmd3DidNotMountImageWithin(qint64 seconds) {
    return QStringLiteral("pymobiledevice3 did not mount the developer disk image within ") + QString::number(seconds) +
           QStringLiteral(" s");
}

QString pmd3NotInstalled() { return QStringLiteral("pymobiledevice3 is not installed"); }

// Both values have to be read back by the row. toolSaid may hold brackets and line breaks, as its
// group is greedy and ends at the last closing bracket that the rest of the sentence can follow.
// testedRelease must be a single word, not empty and without blanks, because the row reads it as
// \S+.
QString pmd3RefusesArguments(const QString& toolSaid, const QString& testedRelease) {
    return QStringLiteral("This pymobiledevice3 does not take the arguments ") + productName() +
           QStringLiteral(" gives it (") + toolSaid + QStringLiteral("). ") + productName() +
           QStringLiteral(" is tested with pymobiledevice3 ") + testedRelease +
           QStringLiteral(": Install on the Devices page puts that release in place.");
}

// The row takes device as everything up to the first colon followed by a blank: "phone:5555" with
// "timed out" splits into exactly those two. A device name must therefore not contain a colon and
// a blank itself, and must not be empty, as its group needs at least one character. why may
// contain more colons.
QString couldNotReach(const QString& device, const QString& why) {
    return QStringLiteral("Could not reach ") + device + QStringLiteral(": ") + why;
}

// device follows the same rule as in couldNotReach, since this row splits the message in the same
// way.
QString couldNotTalkTo(const QString& device, const QString& why) {
    return QStringLiteral("Could not talk to ") + device + QStringLiteral(": ") + why;
}

QString lostPhone(const QString& why) { return QStringLiteral("Lost the phone: ") + why; }

// This text also fits the row of lostPhone, whose group would then swallow the advice: for "device
// offline" it would capture "device offline. Check the USB cable and adb." as the reason. why
// should come without a closing full stop, as one is added here.
QString lostPhoneCheckCable(const QString& why) {
    return QStringLiteral("Lost the phone: ") + why + QStringLiteral(". Check the USB cable and adb.");
}

QString couldNotClearLocation(const QString& why) { return QStringLiteral("Could not clear the location: ") + why; }

QString couldNotGiveBack(const QString& why) {
    return QStringLiteral("Could not give the phone its real location back: ") + why;
}

// Starts with "adb could" and not "adb:", so the general row for adb's own words does not match
// it. device follows the rule of couldNotReach.
QString adbCouldNotReach(const QString& device, const QString& why) {
    return QStringLiteral("adb could not reach ") + device + QStringLiteral(": ") + why;
}

// The general row "adb: (.*)" fits this sentence too, so its exact row has to be tried first to
// give the full Persian advice.
QString adbCheckForConfirmation() { return QStringLiteral("adb: check for a confirmation dialog on your device."); }

// An empty said becomes "adb: no permissions", which has an exact row with a Persian sentence of
// its own. Other words, such as "no permissions (udev rules)", fit only the general adb row, which
// keeps them as adb wrote them.
QString adbSaid(const QString& said) {
    return QStringLiteral("adb: ") + (said.isEmpty() ? QStringLiteral("no permissions") : said);
}

// A device name and not a failure: the table has no row for it, so the Persian name comes from a
// separate function that must be kept in step by hand.
QString unnamedAndroidPhone() { return QStringLiteral("Android phone"); }
QString unnamedAndroidPhonePersian() { return QStringLiteral("گوشی اندروید"); }

// The Persian row names the seconds before the device, so its %2 stands ahead of %1. The numbers
// follow the groups of the English pattern, not their place in the translated sentence.
QString adbDidNotAnswerWithin(const QString& device, qint64 seconds) {
    return QStringLiteral("adb did not answer for ") + device + QStringLiteral(" within ") + QString::number(seconds) +
           QStringLiteral(" s. Unplug the phone, plug it in again and try again.");
}

// The product name occurs twice and the row has %app in both places, so a new value in
// productName() needs no change to the row. device must not be empty, as the row wants at least
// one character there.
QString appDidNotAnswer(const QString& device) {
    return productName() + QStringLiteral(" on ") + device +
           QStringLiteral(" did not answer. Unlock the phone, open ") + productName() +
           QStringLiteral(" once, then try again.");
}

// Equals the start of what notMockLocationAppShown writes when app is the product name. The words
// after the name must stay the same in both functions, or a search by this prefix stops finding
// the message.
QString mockAppPrefix() { return productName() + QStringLiteral(" is not the mock location app"); }

// Passing the fixed product name is what makes this text begin with mockAppPrefix().
QString notMockLocationApp() { return notMockLocationAppShown(productName()); }

// app stands at both ends, as the subject and as the entry to pick: "Vepra" gives "Vepra is not
// the mock location app on the phone." and, at the close, "› Vepra.". With any other name the text
// does not begin with mockAppPrefix(), so such a result suits display and not the prefix search.
QString notMockLocationAppShown(const QString& app) {
    return app +
           QStringLiteral(
               " is not the mock location app on the phone. On the phone: Developer Options › Select "
               "mock location app › ") +
           app + QLatin1Char('.');
}

// Built directly with the name to show, because the table holds no row that could turn the English
// text into this one. A change to the steps in notMockLocationAppShown has to be repeated here.
QString notMockLocationAppPersian(const QString& app) {
    return app +
           QStringLiteral(
               " برنامه‌ی موقعیت ساختگی گوشی نیست. روی گوشی: گزینه‌های برنامه‌نویس ‹ انتخاب برنامه "
               "مکان "
               "ساختگی ‹ ") +
           app + QLatin1Char('.');
}

// The fixed sentences from here to helperEnded are matched whole by exact rows, so closing
// punctuation counts: this one has no full stop, while the next one does.
QString developerImageOffline() {
    return QStringLiteral("The iPhone's developer image could not be downloaded: this computer is offline");
}
QString developerImageNotMounted() { return QStringLiteral("The iPhone's developer image could not be mounted."); }
QString usbmuxdNotRunning() { return QStringLiteral("The iPhone service (usbmuxd) is not running on this computer."); }
QString iphoneDoesNotTrust() {
    return QStringLiteral("The iPhone does not trust this computer yet. Unlock it and tap Trust.");
}
QString iphoneNotConnected() { return QStringLiteral("The iPhone is not connected."); }
QString androidNotConnected() { return QStringLiteral("The Android phone is not connected."); }
QString developerModeOff() { return QStringLiteral("Developer Mode is off on the iPhone."); }
QString tunnelNotOpened() { return QStringLiteral("Could not open the tunnel to the iPhone."); }
QString tunnelLost() { return QStringLiteral("The tunnel to the iPhone was lost."); }
QString iphoneDidNotAnswer() { return QStringLiteral("The iPhone did not answer in time."); }
QString helperEnded() { return QStringLiteral("The iPhone helper ended."); }

// The two forms need two rows. An empty first gives the sentence with a full stop, which fits the
// exact row; "no tunnel" gives "The iPhone helper failed: no tunnel", which fits the pattern with
// the colon.
QString helperFailed(const QString& first) {
    return first.isEmpty() ? QStringLiteral("The iPhone helper failed.")
                           : QStringLiteral("The iPhone helper failed: ") + first;
}

QString iphoneDidNotComeBack() {
    return QStringLiteral("The iPhone did not come back after its restart. Unlock it, then check again.");
}

// Has no closing full stop, and neither does its exact row.
QString holdEndedBeforeSent() { return QStringLiteral("The hold was ended before the phone had the place"); }

// This has to equal the sentence the tool itself prints, so it is not free to be reworded here.
// Its row is the one exact row in this table with an English text of its own, so an English screen
// also shows other words than the message.
QString pmd3PasscodeRefusal() {
    return QStringLiteral("Cannot enable Developer Mode while the device has a passcode set.");
}

// The list is built on the first call and the same one is returned from then on, so callers may
// keep the reference but cannot change the rows.
const std::vector<FailureText>& phoneFailureTexts() {
    // Order matters where a message fits more than one row: the fixed adb sentences stand before
    // "adb: (.*)". dotAll is on where a group takes a reason or tool output, and off where the
    // groups are just numbers or a device name. The lazy device groups matter when the reason has
    // colons too: "Could not reach Pixel: adb: closed" gives "Pixel" and "adb: closed", where a
    // greedy group would give "Pixel: adb" and "closed".
    static const std::vector<FailureText> texts = {
        exactText(
            QStringLiteral("The iPhone's developer image could not be downloaded: this computer is offline"),
            QStringLiteral(
                "ایمیج توسعه‌دهنده‌ی آیفون دانلود نشد: این کامپیوتر به اینترنت وصل "
                "نیست")),
        exactText(QStringLiteral("The iPhone's developer image could not be mounted."),
                  QStringLiteral("ایمیج توسعه‌دهنده‌ی آیفون روی آن سوار نشد.")),
        exactText(
            QStringLiteral("The iPhone service (usbmuxd) is not running on this computer."),
            QStringLiteral("سرویس آیفون (usbmuxd) روی این کامپیوتر اجرا نمی‌شود.")),
        exactText(QStringLiteral("The iPhone does not trust this computer yet. Unlock it and tap Trust."),
                  QStringLiteral("آیفون هنوز به این کامپیوتر اعتماد نکرده است. قفل آن را باز کنید و Trust را بزنید.")),
        exactText(QStringLiteral("The iPhone is not connected."), QStringLiteral("آیفون وصل نیست.")),
        exactText(QStringLiteral("The Android phone is not connected."), QStringLiteral("گوشی اندروید وصل نیست.")),
        exactText(
            QStringLiteral("Developer Mode is off on the iPhone."),
            QStringLiteral("حالت توسعه‌دهنده (Developer Mode) روی آیفون خاموش است.")),
        exactText(QStringLiteral("Could not open the tunnel to the iPhone."), QStringLiteral("تونل به آیفون باز نشد.")),
        exactText(QStringLiteral("The tunnel to the iPhone was lost."), QStringLiteral("تونل به آیفون قطع شد.")),
        exactText(QStringLiteral("The iPhone did not answer in time."),
                  QStringLiteral("آیفون به‌موقع جواب نداد.")),
        exactText(QStringLiteral("The iPhone helper ended."),
                  QStringLiteral("برنامه‌ی کمکی آیفون بسته شد.")),
        exactText(QStringLiteral("The iPhone helper failed."),
                  QStringLiteral("برنامه‌ی کمکی آیفون خطا داد.")),
        exactText(
            QStringLiteral("Cannot enable Developer Mode while the device has a passcode set."),
            QStringLiteral(
                "تا وقتی آیفون رمز دارد، Developer Mode از اینجا روشن نمی‌شود: آن را در \u2066Settings "
                "‹ "
                "Privacy & Security ‹ Developer Mode\u2069 روشن کنید."),
            QStringLiteral("Developer Mode cannot be turned on from here while the iPhone has a passcode: turn it on "
                           "in Settings › Privacy & Security › Developer Mode.")),
        exactText(
            QStringLiteral("The iPhone did not come back after its restart. Unlock it, then check again."),
            QStringLiteral(
                "آیفون بعد از راه‌اندازی دوباره برنگشت. قفلش را باز کنید و بعد دوباره بررسی "
                "کنید.")),
        exactText(QStringLiteral("adb: check for a confirmation dialog on your device."),
                  QStringLiteral("adb: پنجره‌ی تأیید را روی گوشی بررسی کنید.")),
        exactText(QStringLiteral("adb: no permissions"),
                  QStringLiteral("adb: اجازه‌ی باز کردن گوشی را ندارد")),
        exactText(QStringLiteral("pymobiledevice3 is not installed"), QStringLiteral("pymobiledevice3 نصب نیست")),
        exactText(QStringLiteral("The hold was ended before the phone had the place"),
                  QStringLiteral(
                      "نگه‌داشتن مکان پیش از آنکه گوشی آن را بگیرد تمام شد")),

        patternText(QStringLiteral("Could not start pymobiledevice3: (.*)"), true,
                    QStringLiteral("Could not start pymobiledevice3: %1"),
                    QStringLiteral("pymobiledevice3 اجرا نشد: %1")),
        // The first group is lazy: it ends at the first colon followed by a blank, so an address
        // with a port stays whole.
        patternText(QStringLiteral("Could not reach (.+?): (.*)"), true, QStringLiteral("Could not reach %1: %2"),
                    QStringLiteral("به %1 دسترسی نشد: %2")),
        patternText(QStringLiteral("Could not talk to (.+?): (.*)"), true, QStringLiteral("Could not talk to %1: %2"),
                    QStringLiteral("ارتباط با %1 برقرار نشد: %2")),
        // Before the shorter form, so the advice stays.
        patternText(QStringLiteral("Lost the phone: (.*)\\. Check the USB cable and adb\\."), true,
                    QStringLiteral("Lost the phone: %1. Check the USB cable and adb."),
                    QStringLiteral("ارتباط با گوشی قطع شد: %1. کابل USB و adb را بررسی کنید.")),
        patternText(QStringLiteral("Lost the phone: (.*)"), true, QStringLiteral("Lost the phone: %1"),
                    QStringLiteral("ارتباط با گوشی قطع شد: %1")),
        patternText(QStringLiteral("Could not clear the location: (.*)"), true,
                    QStringLiteral("Could not clear the location: %1"), QStringLiteral("موقعیت پاک نشد: %1")),
        patternText(QStringLiteral("Could not give the phone its real location back: (.*)"), true,
                    QStringLiteral("Could not give the phone its real location back: %1"),
                    QStringLiteral("موقعیت واقعی گوشی به آن برگردانده نشد: %1")),
        patternText(QStringLiteral("The iPhone helper failed: (.*)"), true,
                    QStringLiteral("The iPhone helper failed: %1"),
                    QStringLiteral("برنامه‌ی کمکی آیفون خطا داد: %1")),
        patternText(QStringLiteral("pymobiledevice3 exited with (-?\\d+)"), false,
                    QStringLiteral("pymobiledevice3 exited with %1"),
                    QStringLiteral("pymobiledevice3 با کد %1 بسته شد")),
        patternText(
            QStringLiteral("pymobiledevice3 did not mount the developer disk image within (\\d+) s"), false,
            QStringLiteral("pymobiledevice3 did not mount the developer disk image within %1 s"),
            QStringLiteral(
                "pymobiledevice3 در %1 ثانیه ایمیج توسعه‌دهنده را روی آیفون سوار "
                "نکرد")),
        patternText(QStringLiteral("adb could not reach (.+?): (.*)"), true,
                    QStringLiteral("adb could not reach %1: %2"), QStringLiteral("adb به %1 دسترسی پیدا نکرد: %2")),
        // adb's own words after the exact rows above.
        patternText(QStringLiteral("adb: (.*)"), true, QStringLiteral("adb: %1"), QStringLiteral("پیام adb: %1")),
        patternText(
            QStringLiteral("adb did not answer for (.+) within (\\d+) s\\. Unplug the phone, plug it in again and "
                           "try again\\."),
            false,
            QStringLiteral("adb did not answer for %1 within %2 s. Unplug the phone, plug it in again and try again."),
            QStringLiteral("adb در %2 ثانیه برای %1 جواب نداد. گوشی را جدا کنید، دوباره وصل کنید و دوباره امتحان "
                           "کنید.")),
        patternText(
            QStringLiteral("%app on (.+) did not answer\\. Unlock the phone, open %app once, then try again\\."), false,
            QStringLiteral("%app on %1 did not answer. Unlock the phone, open %app once, then try again."),
            QStringLiteral("%app روی %1 جواب نداد. قفل گوشی را باز کنید، یک بار %app را باز کنید و دوباره امتحان "
                           "کنید.")),
        patternText(
            QStringLiteral("This pymobiledevice3 does not take the arguments %app gives it \\((.*)\\)\\. %app is "
                           "tested with pymobiledevice3 (\\S+): Install on the Devices page puts that release in "
                           "place\\."),
            true,
            QStringLiteral("This pymobiledevice3 does not take the arguments %app gives it (%1). %app is tested "
                           "with pymobiledevice3 %2: Install on the Devices page puts that release in place."),
            QStringLiteral(
                "این pymobiledevice3 آرگومان‌هایی را که %app به آن می‌دهد نمی‌پذیرد (%1). %app "
                "با "
                "pymobiledevice3 %2 آزموده شده است: «نصب» در صفحه‌ی دستگاه‌ها همان نسخه را "
                "می‌گذارد.")),
    };
    return texts;
}

}  // namespace vepra::failures
