/*
 * Words the failures of playing a route and of changing it while it runs, and holds the table that
 * turns those English sentences into Persian. A fixed sentence is matched by an exactText row,
 * letter for letter. One that ends in a reason is matched by a patternText row, whose capture
 * carries the reason over into the translated sentence. The English text is thus the key between
 * the two halves: each builder here has one row, and both must change together.
 */
#include "failures/playback_failures.h"

namespace vepra::failures {

QString nothingPlaying() { return QStringLiteral("Nothing is playing"); }
QString pickSavedRouteForAndroid() { return QStringLiteral("Pick a saved route to play on Android"); }
// The reason goes last, after a colon, because the row captures everything behind that prefix.
// With why = "file is empty" the text is "Could not read the saved route: file is empty", the
// capture is "file is empty", and the Persian template puts it in place of %1.
QString couldNotReadSavedRoute(const QString& why) { return QStringLiteral("Could not read the saved route: ") + why; }
QString couldNotBuildTimeline(const QString& why) { return QStringLiteral("Could not build the timeline: ") + why; }
QString couldNotWriteTrack(const QString& why) {
    // The prefix is repeated inside a regular expression in the table. It holds no characters
    // special to one, so it stands there unescaped; a full stop or a bracket added here would need
    // a backslash there.
    return QStringLiteral("Could not write the track for pymobiledevice3: ") + why;
}
QString pmd3EndedBeforeRoutePlayed() { return QStringLiteral("pymobiledevice3 ended before the route was played"); }
QString phoneReportedError() { return QStringLiteral("The phone reported an error"); }

QString liveDetoursNotPingPong() { return QStringLiteral("Live detours work with Once and Loop, not Ping-pong"); }
QString phoneStillStartingRoute() {
    return QStringLiteral("The phone is still starting the route; take the detour once it plays");
}
QString routeChangedWhileDetourPrepared() { return QStringLiteral("The route changed while the detour was prepared"); }
QString couldNotApplyDetour(const QString& why) { return QStringLiteral("Could not apply the detour: ") + why; }

// This short sentence is a key more than a display text: its row gives a longer English wording as
// a third argument, naming the kinds of routing service that can be added. The arrow sign is part
// of the key too.
QString addRoutingServiceFirst() { return QStringLiteral("Add a routing service in Settings › Routing first"); }
QString alreadyFindingRoad() { return QStringLiteral("Already finding a road; wait for it"); }
QString routeChangedWhileFindingRoad() { return QStringLiteral("The route changed while finding a road; try again"); }

const std::vector<FailureText>& playbackFailureTexts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing. C++ makes the first initialisation of a local static run
    // once even when threads race for it. The flag in a patternText row is true here for the rows
    // that capture a free-text reason.
    static const std::vector<FailureText> texts = {
        exactText(
            QStringLiteral("Add a routing service in Settings › Routing first"),
            QStringLiteral(
                "مسیریابی روی خیابان‌های واقعی با سرویس مسیریابی خودتان انجام می‌شود: نشان، GraphHopper "
                "یا "
                "یک سرور OSRM. آن را در تنظیمات ‹ مسیریابی اضافه کنید."),
            QStringLiteral("Directions follow real roads with your own routing service: Neshan, GraphHopper or an "
                           "OSRM server. Add it in Settings › Routing.")),
        exactText(QStringLiteral("Nothing is playing"), QStringLiteral("چیزی در حال پخش نیست")),
        exactText(QStringLiteral("Already finding a road; wait for it"),
                  QStringLiteral("در حال پیدا کردن راه است؛ کمی صبر کنید")),
        exactText(
            QStringLiteral("Live detours work with Once and Loop, not Ping-pong"),
            QStringLiteral(
                "انحراف در حین پخش با «یک بار» و «تکرار پیاپی» کار می‌کند، نه با «رفت و "
                "برگشت»")),
        exactText(QStringLiteral("Pick a saved route to play on Android"),
                  QStringLiteral(
                      "برای پخش روی اندروید یک مسیر ذخیره‌شده انتخاب کنید")),
        exactText(QStringLiteral("The route changed while finding a road; try again"),
                  QStringLiteral("مسیر در حین پیدا کردن راه تغییر کرد؛ دوباره امتحان کنید")),
        exactText(QStringLiteral("pymobiledevice3 ended before the route was played"),
                  QStringLiteral("pymobiledevice3 پیش از پایان مسیر بسته شد")),
        exactText(QStringLiteral("The phone reported an error"), QStringLiteral("گوشی خطایی گزارش داد")),
        exactText(QStringLiteral("The phone is still starting the route; take the detour once it plays"),
                  QStringLiteral("گوشی هنوز در حال شروع مسیر است؛ وقتی پخش شروع شد انحراف را انجام دهید")),
        exactText(QStringLiteral("The route changed while the detour was prepared"),
                  QStringLiteral("مسیر در حین آماده شدن انحراف تغییر کرد")),

        patternText(QStringLiteral("Could not read the saved route: (.*)"), true,
                    QStringLiteral("Could not read the saved route: %1"),
                    QStringLiteral("مسیر ذخیره‌شده خوانده نشد: %1")),
        patternText(QStringLiteral("Could not build the timeline: (.*)"), true,
                    QStringLiteral("Could not build the timeline: %1"),
                    QStringLiteral("زمان‌بندی مسیر ساخته نشد: %1")),
        patternText(QStringLiteral("Could not write the track for pymobiledevice3: (.*)"), true,
                    QStringLiteral("Could not write the track for pymobiledevice3: %1"),
                    QStringLiteral("فایل مسیر برای pymobiledevice3 نوشته نشد: %1")),
        patternText(QStringLiteral("Could not apply the detour: (.*)"), true,
                    QStringLiteral("Could not apply the detour: %1"), QStringLiteral("انحراف اعمال نشد: %1")),
    };
    return texts;
}

}  // namespace vepra::failures
