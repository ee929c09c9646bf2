#include "l10n/app_localizations.h"
#include "l10n/localize_message.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

struct Case {
    const char* message;
    const char* english;  // what shows in English
    const char* persian;  // what shows in Persian
};

// Every row of the table in order, and the cases around its edges.
const Case kCases[] = {
    // The kit's routing-service table comes first, even where a pattern would match too.
    {"Neshan answered 429", "Neshan answered 429", "پاسخ نشان: 429"},
    {"Add a routing service in Settings › Routing first",
     "Directions follow real roads with your own routing service: Neshan, GraphHopper or an OSRM server. Add it in "
     "Settings › Routing.",
     "مسیریابی روی خیابان‌های واقعی با سرویس مسیریابی خودتان انجام می‌شود: نشان، GraphHopper یا یک سرور OSRM. آن را "
     "در تنظیمات ‹ مسیریابی اضافه کنید."},
    {"Nothing is playing", "Nothing is playing", "چیزی در حال پخش نیست"},
    {"Already finding a road; wait for it", "Already finding a road; wait for it",
     "در حال پیدا کردن راه است؛ کمی صبر کنید"},
    {"Live detours work with Once and Loop, not Ping-pong", "Live detours work with Once and Loop, not Ping-pong",
     "انحراف در حین پخش با «یک بار» و «تکرار پیاپی» کار می‌کند، نه با «رفت و برگشت»"},
    {"Pick a saved route to play on Android", "Pick a saved route to play on Android",
     "برای پخش روی اندروید یک مسیر ذخیره‌شده انتخاب کنید"},
    {"This Mac has no address search.", "This computer has no address search.",
     "این کامپیوتر جست‌وجوی نشانی ندارد."},
    {"Search failed. Check the internet connection.", "Search failed. Check the internet connection.",
     "جست‌وجو نشد. اتصال اینترنت را بررسی کنید."},
    // The prefix drops whatever follows it.
    {"Vepra is not the mock location app on Pixel 7 (code 3)",
     "Vepra is not the mock location app on the phone. On the phone: Developer Options › Select mock location app › "
     "Vepra.",
     "وپرا برنامه‌ی موقعیت ساختگی گوشی نیست. روی گوشی: گزینه‌های برنامه‌نویس ‹ انتخاب برنامه مکان ساختگی ‹ وپرا."},
    {"Could not start pymobiledevice3: Traceback\n  line 2\nError",
     "Could not start pymobiledevice3: Traceback\n  line 2\nError",
     "pymobiledevice3 اجرا نشد: ⁨Traceback\n  line 2\nError⁩"},
    // The colon inside the address is not followed by a blank, so the address stays whole.
    {"Could not reach 127.0.0.1:8765: Connection refused", "Could not reach 127.0.0.1:8765: Connection refused",
     "به ⁨127.0.0.1:8765⁩ دسترسی نشد: اتصال پذیرفته نشد"},
    {"Could not talk to Pixel 7: timed out: 5 s", "Could not talk to Pixel 7: timed out: 5 s",
     "ارتباط با ⁨Pixel 7⁩ برقرار نشد: ⁨timed out: 5 s⁩"},
    {"Lost the phone: socket closed. Check the USB cable and adb.",
     "Lost the phone: socket closed. Check the USB cable and adb.",
     "ارتباط با گوشی قطع شد: ⁨socket closed⁩. کابل USB و adb را بررسی کنید."},
    {"Lost the phone: socket closed", "Lost the phone: socket closed",
     "ارتباط با گوشی قطع شد: ⁨socket closed⁩"},
    {"pymobiledevice3 exited with -9", "pymobiledevice3 exited with -9",
     "pymobiledevice3 با کد ⁨-9⁩ بسته شد"},
    // A line break after the number: not the whole message, so it stays as it came.
    {"pymobiledevice3 exited with 1\n", "pymobiledevice3 exited with 1\n", "pymobiledevice3 exited with 1\n"},
    {"pymobiledevice3 exited with ۱", "pymobiledevice3 exited with ۱", "pymobiledevice3 exited with ۱"},
    {"adb could not reach tcp:8765: closed", "adb could not reach tcp:8765: closed",
     "adb به ⁨tcp:8765⁩ دسترسی پیدا نکرد: ⁨closed⁩"},
    {"Vepra on Pixel 7 did not answer. Unlock the phone, open Vepra once, then try again.",
     "Vepra on Pixel 7 did not answer. Unlock the phone, open Vepra once, then try again.",
     "وپرا روی ⁨Pixel 7⁩ جواب نداد. قفل گوشی را باز کنید، یک بار وپرا را باز کنید و دوباره امتحان کنید."},
    {"Vepra on Pixel 7 did not answer. Unlock the phone, open Vepra once, then try again.\n",
     "Vepra on Pixel 7 did not answer. Unlock the phone, open Vepra once, then try again.\n",
     "Vepra on Pixel 7 did not answer. Unlock the phone, open Vepra once, then try again.\n"},
    {"Port 8766 is busy: The address is protected", "Port 8766 is busy: The address is protected",
     "درگاه 8766 اشغال است: این نشانی محافظت‌شده است"},
    // Groups that look like placeholders are copied as they are.
    {"Lost the phone: %2 %app", "Lost the phone: %2 %app", "ارتباط با گوشی قطع شد: ⁨%2 %app⁩"},
    // The road-routing clients' refusals and the reroute's, in Persian too.
    {"OSRM found no road between them", "OSRM found no road between them",
     "OSRM راهی بین این نقطه‌ها پیدا نکرد"},
    {"GraphHopper found no road between them", "GraphHopper found no road between them",
     "GraphHopper راهی بین این نقطه‌ها پیدا نکرد"},
    {"No connection to OSRM", "No connection to OSRM", "اتصال به OSRM برقرار نیست"},
    {"GraphHopper says the daily limit for this key is used up",
     "GraphHopper says the daily limit for this key is used up",
     "به گفته‌ی GraphHopper سقف روزانه‌ی این کلید تمام شده است"},
    {"OSRM answered 503 (InvalidQuery)", "OSRM answered 503 (InvalidQuery)", "پاسخ OSRM: 503 (⁨InvalidQuery⁩)"},
    {"OSRM answered 429", "OSRM answered 429", "پاسخ OSRM: 429"},
    {"GraphHopper: Point 0 is out of bounds", "GraphHopper: Point 0 is out of bounds",
     "پاسخ GraphHopper: ⁨Point 0 is out of bounds⁩"},
    {"The route changed while finding a road; try again", "The route changed while finding a road; try again",
     "مسیر در حین پیدا کردن راه تغییر کرد؛ دوباره امتحان کنید"},
    // Qt's own failure texts after the colon, a host in one of them isolated.
    {"Could not reach tiles.example: Host tiles.example not found",
     "Could not reach tiles.example: Host tiles.example not found",
     "به ⁨tiles.example⁩ دسترسی نشد: میزبان ⁨tiles.example⁩ پیدا نشد"},
    {"Port 8766 is busy: The bound address is already in use", "Port 8766 is busy: The bound address is already in use",
     "درگاه 8766 اشغال است: این نشانی از قبل در حال استفاده است"},
    // Qt's own Persian for it, where the translation loaded reads poorly.
    {"Port 8766 is busy: آدرس محدوده هم‌اکنون در حال استفاده است",
     "Port 8766 is busy: آدرس محدوده هم‌اکنون در حال استفاده است",
     "درگاه 8766 اشغال است: این نشانی از قبل در حال استفاده است"},
    // A group the Persian text already isolates is not isolated twice.
    {"The tunnel service stopped right after it started. To see why, run in a terminal: sudo x -y",
     "The tunnel service stopped right after it started. To see why, run in a terminal: sudo x -y",
     "سرویس تونل درست بعد از شروع متوقف شد. برای دیدن علتش در ترمینال اجرا کنید: ⁦sudo x -y⁩"},
    // The iPhone's own failures, one sentence each, also inside the hold's end.
    {"The iPhone's developer image could not be downloaded: this computer is offline",
     "The iPhone's developer image could not be downloaded: this computer is offline",
     "ایمیج توسعه‌دهنده‌ی آیفون دانلود نشد: این کامپیوتر به اینترنت وصل نیست"},
    {"The phone stopped holding the place: The tunnel to the iPhone was lost.",
     "The phone stopped holding the place: The tunnel to the iPhone was lost.",
     "گوشی دیگر در این مکان نمی‌ماند: تونل به آیفون قطع شد."},
    {"The iPhone helper failed: no module named x", "The iPhone helper failed: no module named x",
     "برنامه‌ی کمکی آیفون خطا داد: ⁨no module named x⁩"},
    // The devices page.
    {"Cannot enable Developer Mode while the device has a passcode set.",
     "Developer Mode cannot be turned on from here while the iPhone has a passcode: turn it on in Settings › Privacy & "
     "Security › Developer Mode.",
     "تا وقتی آیفون رمز دارد، Developer Mode از اینجا روشن نمی‌شود: آن را در \u2066Settings ‹ Privacy & Security ‹ "
     "Developer Mode\u2069 روشن کنید."},
    {"This Python cannot make a virtual environment. Install Python 3 from python.org, then try again.",
     "This Python cannot make a virtual environment. Install Python 3 from python.org, then try again.",
     "این Python نمی‌تواند محیط مجازی بسازد. Python 3 را از python.org نصب کنید و دوباره امتحان کنید."},
    {"This pymobiledevice3 does not take the arguments Vepra gives it (No such option: --userspace). Vepra is tested "
     "with pymobiledevice3 11.45.0: Install on the Devices page puts that release in place.",
     "This pymobiledevice3 does not take the arguments Vepra gives it (No such option: --userspace). Vepra is tested "
     "with pymobiledevice3 11.45.0: Install on the Devices page puts that release in place.",
     "این pymobiledevice3 آرگومان‌هایی را که وپرا به آن می‌دهد نمی‌پذیرد (\u2068No such option: --userspace\u2069). وپرا "
     "با pymobiledevice3 \u206811.45.0\u2069 آزموده شده است: «نصب» در صفحه‌ی دستگاه‌ها همان نسخه را می‌گذارد."},
    {"", "", ""},
    {"Something else entirely", "Something else entirely", "Something else entirely"},
};

TEST(LocalizeMessage, EveryRowInBothLanguages) {
    for (const Case& c : kCases) {
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(localizeMessage(AppLocalizations::english(), QStringLiteral("Vepra"), message),
                  QString::fromUtf8(c.english))
            << c.message;
        EXPECT_EQ(localizeMessage(AppLocalizations::persian(), QStringLiteral("وپرا"), message),
                  QString::fromUtf8(c.persian))
            << c.message;
    }
}

TEST(LocalizeMessage, APersianSentenceReadsRightToLeftAndKeepsWhatItCarriesInItsOwnOrder) {
    // A group such as "-9" or "Pixel 7" first in its sentence would otherwise turn the sentence
    // around, or move the minus sign.
    for (const char* message : {"pymobiledevice3 exited with -9", "Could not talk to Pixel 7: timed out",
                                "Lost the phone: -1 bytes read", "Port 8766 is busy: Unknown thing"}) {
        const QString shown =
            localizeMessage(AppLocalizations::persian(), QStringLiteral("وپرا"), QString::fromUtf8(message));
        EXPECT_NE(shown, QString::fromUtf8(message)) << message;
        // Only the isolates' contents are Latin or figures: outside them the first letter is Persian.
        QString outside;
        int depth = 0;
        for (QChar c : shown) {
            if (c == QChar(0x2068)) ++depth;
            else if (c == QChar(0x2069)) --depth;
            else if (depth == 0) outside += c;
        }
        EXPECT_EQ(depth, 0) << message;
        EXPECT_FALSE(outside.contains(QLatin1Char('-'))) << message;
        EXPECT_FALSE(outside.contains(QStringLiteral("Pixel"))) << message;
    }
}

TEST(LocalizeMessage, TheAnswerPatternMatchesTheEnglishNameAndShowsTheGivenOne) {
    // The message always names the product in English; a Persian name in it is not the pattern.
    const QString persianNamed =
        QStringLiteral("وپرا on Pixel 7 did not answer. Unlock the phone, open وپرا once, then try again.");
    EXPECT_EQ(localizeMessage(AppLocalizations::persian(), QStringLiteral("وپرا"), persianNamed), persianNamed);
    // A name with pattern characters is taken literally.
    EXPECT_EQ(localizeMessage(
                  AppLocalizations::english(), QStringLiteral("V.p+a"),
                  QStringLiteral("Vepra on X did not answer. Unlock the phone, open Vepra once, then try again.")),
              QStringLiteral("V.p+a on X did not answer. Unlock the phone, open V.p+a once, then try again."));
}

}  // namespace
}  // namespace vepra
