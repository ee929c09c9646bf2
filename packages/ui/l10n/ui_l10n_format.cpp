/*
 * Builds the sentences that depend on a count, a time or a routing error, in Persian or English as
 * l10n.isFa() says. Numbers are written with QString::number and so have ASCII digits in both
 * languages, and no direction marks are added here. neshanMessage works differently from the rest:
 * it recognises an English message by its exact text, so its table has to change together with the
 * wording of those messages.
 */
#include "ui/l10n/ui_l10n_format.h"

#include "foundation/core/number_text.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>

namespace ui {

QString stops(const UiLocalizations& l10n, long long count) {
    if (l10n.isFa()) {
        // Persian keeps the noun singular after a number, so only zero needs its own form; English
        // also needs one for 1.
        return count == 0 ? QStringLiteral("بدون توقف") : QString::number(count) + QStringLiteral(" توقف");
    }
    if (count == 0) return QStringLiteral("no stops");
    if (count == 1) return QStringLiteral("1 stop");
    return QString::number(count) + QStringLiteral(" stops");
}

QString duration(const UiLocalizations& l10n, foundation::Micros d) {
    const bool fa = l10n.isFa();
    long long s = d.count() / 1000000;
    // Fractions of a second are dropped, so 59.9 s reads "59 s". A negative duration ends here
    // too, whatever its size: -90 s reads "-90 s".
    if (s < 60) return QString::number(s) + (fa ? QStringLiteral(" ثانیه") : QStringLiteral(" s"));
    // Rounds to whole minutes before splitting off the hours, so the minutes part never shows 60:
    // 3599 s is 59.98 minutes, becomes 60 and reads "1 h 0 min". Likewise 89 s gives 1 min and 90
    // s gives 2 min.
    long long m = foundation::roundHalfAway(static_cast<double>(s) / 60.0);
    if (m < 60) return QString::number(m) + (fa ? QStringLiteral(" دقیقه") : QStringLiteral(" min"));
    const QString h = QString::number(m / 60);
    const QString rest = QString::number(m % 60);
    return fa ? h + QStringLiteral(" ساعت و ") + rest + QStringLiteral(" دقیقه")
              : h + QStringLiteral(" h ") + rest + QStringLiteral(" min");
}

QString lastPlayed(const UiLocalizations& l10n, const std::optional<foundation::DateTime>& playedAt,
                   const foundation::DateTime& now) {
    const bool fa = l10n.isFa();
    if (!playedAt) return fa ? QStringLiteral("هنوز پخش نشده") : QStringLiteral("Never played");
    // Calendar days between the two dates, so a day shortened or lengthened by a clock change
    // still counts as one.
    auto dateOf = [](const foundation::DateTime& t) {
        auto f = t.fields();
        return QDate(f.year, f.month, f.day);
    };
    // The time of day does not count: played at 23:50 and seen at 00:10 is one day, "Played
    // yesterday", after only 20 minutes.
    long long days = dateOf(*playedAt).daysTo(dateOf(now));
    // Also takes a negative count, when playedAt lies on a later date than `now`, as after the
    // clock was set back.
    if (days < 1) return fa ? QStringLiteral("امروز پخش شد") : QStringLiteral("Played today");
    if (days == 1) return fa ? QStringLiteral("دیروز پخش شد") : QStringLiteral("Played yesterday");
    return fa ? QString::number(days) + QStringLiteral(" روز پیش پخش شد")
              : QStringLiteral("Played ") + QString::number(days) + QStringLiteral(" days ago");
}

std::optional<QString> neshanMessage(const UiLocalizations& l10n, const QString& message) {
    const bool fa = l10n.isFa();
    // ASCII digits only, and the whole message: `$` would also match before a final newline.
    static const QRegularExpression answered(QStringLiteral("\\ANeshan answered ([0-9]+)\\z"));
    if (auto match = answered.match(message); match.hasMatch()) {
        // The digits stay text and are never converted, so their length does not matter and
        // leading zeros survive.
        const QString digits = match.captured(1);
        return fa ? QStringLiteral("پاسخ نشان: ") + digits : QStringLiteral("Neshan answered ") + digits;
    }
    const QString panel = QString::fromLatin1(kNeshanPanelHost);
    // `message` is the key and must equal the incoming text character for character, including
    // signs such as ›. `en` is filled only where the English shown differs from the key; `fa` is
    // filled in every row.
    struct Row {
        const char16_t* message;
        QString en;  // empty: the message itself
        QString fa;
    };
    // Built anew on each call that gets past the pattern above. The keys are all different and
    // compared whole, so the order of the rows has no effect.
    const Row rows[] = {
        {u"Add a Neshan key in Settings › Routing first",
         {},
         QStringLiteral("اول در تنظیمات ‹ مسیریابی یک کلید نشان اضافه کنید")},
        {u"Neshan takes at most 10 stops here",
         {},
         QStringLiteral("نشان اینجا حداکثر 10 توقف می‌پذیرد")},
        {u"Neshan did not answer in time", {}, QStringLiteral("نشان به‌موقع جواب نداد")},
        {u"No connection to Neshan", {}, QStringLiteral("اتصال به نشان برقرار نیست")},
        {u"Neshan found no road between them. Neshan routes inside Iran only.",
         {},
         QStringLiteral(
             "نشان راهی بین این نقطه‌ها پیدا نکرد. نشان فقط داخل ایران مسیریابی می‌کند.")},
        {u"Neshan sent a reply the app can't read",
         {},
         QStringLiteral("نشان پاسخی فرستاد که برنامه نمی‌تواند بخواند")},
        {u"Neshan refused the app key",
         QStringLiteral("Neshan did not accept this key. Copy it again from ") + panel +
             QStringLiteral(" into Settings › Routing."),
         QStringLiteral("نشان این کلید را نپذیرفت. کلید را دوباره از ") + panel +
             QStringLiteral(" کپی کنید و در تنظیمات ‹ مسیریابی بگذارید.")},
        {u"This Neshan key is not a Services key",
         QStringLiteral("This Neshan key is of the wrong kind. At ") + panel +
             QStringLiteral(" make a key on the «Services» tab and put it in Settings › Routing."),
         QStringLiteral("نوع این کلید نشان درست نیست. در ") + panel +
             QStringLiteral(
                 " در زبانه‌ی «سرویس‌ها» کلید بسازید و در تنظیمات ‹ مسیریابی بگذارید.")},
        {u"This Neshan key is limited to other apps or addresses",
         QStringLiteral("This Neshan key is limited to other apps or addresses. At ") + panel +
             QStringLiteral(" remove its limits, or make a new key on the «Services» tab."),
         QStringLiteral("این کلید نشان به برنامه یا نشانی دیگری محدود شده است. در ") + panel +
             QStringLiteral(
                 " محدودیتش را بردارید یا در زبانه‌ی «سرویس‌ها» کلید تازه بسازید.")},
        {u"This Neshan key may not use Directions",
         QStringLiteral("This Neshan key may not use routing. At ") + panel +
             QStringLiteral(" edit the key and tick «Routing with traffic» (مسیریابی با در نظر گرفتن ترافیک) or "
                            "«Routing without traffic» (مسیریابی بدون ترافیک)."),
         QStringLiteral("این کلید نشان اجازه‌ی مسیریابی ندارد. در ") + panel +
             QStringLiteral(" کلید را ویرایش کنید و «مسیریابی با در نظر گرفتن ترافیک» یا «مسیریابی بدون ترافیک» را "
                            "تیک بزنید.")},
        {u"Neshan says the request quota is used up",
         QStringLiteral("This Neshan key's credit or request limit is used up. Check it at ") + panel +
             QStringLiteral("."),
         QStringLiteral("اعتبار یا سقف درخواست این کلید نشان تمام شده است. در ") + panel +
             QStringLiteral(" بررسی کنید.")},
        {u"Too many Neshan requests a minute, try again shortly",
         QStringLiteral("Too many requests to Neshan this minute; try again shortly"),
         QStringLiteral("در این دقیقه درخواست زیادی به نشان رفته؛ کمی بعد دوباره امتحان کنید")},
    };
    for (const auto& row : rows) {
        const QString key = QString::fromUtf16(row.message);
        if (message != key) continue;
        if (fa) return row.fa;
        // "Neshan did not answer in time" has no `en` and comes back as it is, while "Neshan
        // refused the app key" is replaced by the longer advice with the panel's host in it.
        return row.en.isEmpty() ? key : row.en;
    }
    // No value means the message is not in the table, which leaves the caller to decide what to
    // show.
    return std::nullopt;
}

}  // namespace ui
