/*
 * Turns the short codes of a failed account operation, and the signed-out state, into sentences in
 * English or Persian. A code is looked up in a fixed table, with a general sentence when no row
 * fits, and pick chooses the text for the given localizations. Nothing is kept between calls
 * except that constant table.
 */
#include "features/account/presentation/account_texts.h"

namespace vepra {

QString accountErrorText(const AppLocalizations& l10n, const QString& code) {
    struct Row {
        const char* code;
        const char* en;
        const char* fa;
    };
    // The codes are matched exactly, capitals included. A code without a row still gets a
    // sentence, so a new one needs a row here just when it deserves its own wording.
    static const Row rows[] = {
        {"wrong_password", "This e-mail has an account with another password.", "این ایمیل با رمز دیگری حساب دارد."},
        {"weak_password", "Choose a longer password (at least 8 characters).",
         "رمز بلندتری انتخاب کنید (دست\u200Cکم \u06F8 نویسه)."},
        {"invalid_email", "This is not an e-mail address.", "این نشانی ایمیل نیست."},
        {"email_not_verified", "Confirm your e-mail first: open the link we sent, then try again.",
         "اول ایمیلتان را تأیید کنید: پیوندی را که فرستادیم باز کنید و دوباره امتحان کنید."},
        {"offline", "No connection. Check the internet and try again.",
         "اتصال برقرار نیست. اینترنت را بررسی کنید و دوباره امتحان کنید."},
        {"too_many", "Too many tries. Wait a few minutes.", "تلاش\u200Cها زیاد شد. چند دقیقه صبر کنید."},
        {"off", "E-mail sign-in is not available yet.", "ورود با ایمیل هنوز فعال نیست."},
    };
    for (const Row& row : rows) {
        if (code == QLatin1String(row.code)) return pick(l10n, QString::fromUtf8(row.en), QString::fromUtf8(row.fa));
    }
    // Reached by "failed", by an empty code and by whatever else the table lacks.
    return pick(l10n, QStringLiteral("Signing in did not work. Try again soon."),
                QStringLiteral("ورود انجام نشد. کمی بعد دوباره امتحان کنید."));
}

QString accountSignedOutHint(const AppLocalizations& l10n) {
    return pick(l10n, QStringLiteral("Sign in with your e-mail here, and with the same e-mail on your phone."),
                QStringLiteral("اینجا با ایمیلتان وارد شوید و روی گوشی هم با همان ایمیل وارد شوید."));
}

}  // namespace vepra
