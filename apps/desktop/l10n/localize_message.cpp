#include "l10n/localize_message.h"

#include "failures/failure_text.h"
#include "failures/phone_failures.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_l10n_format.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

namespace vepra {
namespace {

using failures::FailureText;
using failures::Match;

// The road-routing clients of the route core, which writes them below this layer (the regional
// one has its own table in the kit); every other failure text comes with the function that
// builds it (failures/).
std::vector<FailureText> routingTexts() {
    std::vector<FailureText> texts;
    struct Row {
        const char16_t* message;
        const char16_t* persian;
    };
    const Row exact[] = {
        {u"A route needs a start and a destination", u"مسیر به یک مبدأ و یک مقصد نیاز دارد"},
        {u"Add your OSRM server address in Settings › Routing first",
         u"اول در تنظیمات ‹ مسیریابی نشانی سرور OSRM خود را اضافه کنید"},
        {u"OSRM takes at most 25 stops here", u"OSRM اینجا حداکثر 25 توقف می‌پذیرد"},
        {u"OSRM did not answer in time", u"OSRM به‌موقع جواب نداد"},
        {u"No connection to OSRM", u"اتصال به OSRM برقرار نیست"},
        {u"OSRM found no road between them", u"OSRM راهی بین این نقطه‌ها پیدا نکرد"},
        {u"OSRM sent a reply the app can't read",
         u"OSRM پاسخی فرستاد که برنامه نمی‌تواند بخواند"},
        {u"Add a GraphHopper key in Settings › Routing first",
         u"اول در تنظیمات ‹ مسیریابی یک کلید GraphHopper اضافه کنید"},
        {u"GraphHopper takes at most 5 stops", u"GraphHopper حداکثر 5 توقف می‌پذیرد"},
        {u"GraphHopper did not answer in time", u"GraphHopper به‌موقع جواب نداد"},
        {u"No connection to GraphHopper", u"اتصال به GraphHopper برقرار نیست"},
        {u"GraphHopper found no road between them",
         u"GraphHopper راهی بین این نقطه‌ها پیدا نکرد"},
        {u"GraphHopper sent a reply Vepra can't read",
         u"GraphHopper پاسخی فرستاد که برنامه نمی‌تواند بخواند"},
        {u"GraphHopper refused the key: check it in Settings › Routing",
         u"GraphHopper کلید را نپذیرفت: آن را در تنظیمات ‹ مسیریابی بررسی کنید"},
        {u"GraphHopper says the daily limit for this key is used up",
         u"به گفته‌ی GraphHopper سقف روزانه‌ی این کلید تمام شده است"},
    };
    for (const Row& row : exact) {
        texts.push_back(failures::exactText(QString::fromUtf16(row.message), QString::fromUtf16(row.persian)));
    }
    texts.push_back(failures::patternText(QStringLiteral("OSRM answered (\\d+) \\((.*)\\)"), true,
                                          QStringLiteral("OSRM answered %1 (%2)"),
                                          QStringLiteral("پاسخ OSRM: %1 (%2)")));
    texts.push_back(failures::patternText(QStringLiteral("OSRM answered (\\d+)"), false,
                                          QStringLiteral("OSRM answered %1"), QStringLiteral("پاسخ OSRM: %1")));
    texts.push_back(failures::patternText(QStringLiteral("GraphHopper answered (\\d+)"), false,
                                          QStringLiteral("GraphHopper answered %1"),
                                          QStringLiteral("پاسخ GraphHopper: %1")));
    texts.push_back(failures::patternText(QStringLiteral("GraphHopper: (.*)"), true, QStringLiteral("GraphHopper: %1"),
                                          QStringLiteral("پاسخ GraphHopper: %1")));
    return texts;
}

// The failure texts and the routing clients', exact texts and patterns in the order they are tried.
const std::vector<FailureText>& allTexts() {
    static const std::vector<FailureText> texts = [] {
        std::vector<FailureText> all = failures::failureTexts();
        const std::vector<FailureText> routing = routingTexts();
        all.insert(all.end(), routing.begin(), routing.end());
        return all;
    }();
    return texts;
}

// Qt's own failure texts (sockets, HTTP, the local server) and the system's for files that the
// messages above carry after their colon, in Persian.
struct QtTextRow {
    // Qt's text in English, or in Qt's own Persian; UTF-8.
    const char* english;
    const char16_t* persian;
};

const QtTextRow kQtTexts[] = {
    {"Connection refused", u"اتصال پذیرفته نشد"},
    {"Connection closed", u"اتصال بسته شد"},
    {"The remote host closed the connection", u"طرف دیگر اتصال را بست"},
    {"Remote host closed", u"طرف دیگر اتصال را بست"},
    {"Connection reset by peer", u"طرف دیگر اتصال را قطع کرد"},
    {"Host not found", u"میزبان پیدا نشد"},
    {"Host unreachable", u"میزبان در دسترس نیست"},
    {"Network unreachable", u"شبکه در دسترس نیست"},
    {"Network error", u"خطای شبکه"},
    {"Connection timed out", u"مهلت اتصال تمام شد"},
    {"Socket operation timed out", u"مهلت کار با اتصال تمام شد"},
    {"Network operation timed out", u"مهلت کار شبکه تمام شد"},
    {"Operation canceled", u"کار لغو شد"},
    {"Permission denied", u"اجازه داده نشد"},
    {"The address is protected", u"این نشانی محافظت‌شده است"},
    {"The bound address is already in use", u"این نشانی از قبل در حال استفاده است"},
    {"The address is not available", u"این نشانی در دسترس نیست"},
    {"Another socket is already listening on the same port",
     u"برنامه‌ی دیگری از قبل روی همین درگاه گوش می‌دهد"},
    {"SSL handshake failed", u"دست‌دهی SSL انجام نشد"},
    {"HTTP request failed", u"درخواست HTTP انجام نشد"},
    {"Data corrupted", u"داده‌ها خراب است"},
    {"Proxy connection refused", u"پراکسی اتصال را نپذیرفت"},
    {"Proxy server not found", u"سرور پراکسی پیدا نشد"},
    {"Network access is disabled.", u"دسترسی به شبکه خاموش است."},
    {"Temporary network failure.", u"خطای موقت شبکه."},
    {"Unknown error", u"خطای ناشناخته"},
    // The system's own words for a file (strerror), which the file store's texts carry.
    {"No space left on device", u"روی دیسک جایی نمانده است"},
    {"Read-only file system", u"این دیسک فقط‌خواندنی است"},
    {"Disk quota exceeded", u"سهمیه‌ی دیسک پر شده است"},
    {"No such file or directory", u"چنین فایل یا پوشه‌ای نیست"},
    {"Input/output error", u"خطای ورودی و خروجی دیسک"},
    {"Is a directory", u"این یک پوشه است"},
    {"File name too long", u"نام فایل بیش از حد بلند است"},
    {"Too many open files", u"فایل‌های باز بیش از حد زیادند"},
    // Qt's own Persian for a few of them, where it reads poorly.
    {"آدرس محدوده هم‌اکنون در حال استفاده است",
     u"این نشانی از قبل در حال استفاده است"},
    {"آدرس حفاظت‌شده است", u"این نشانی محافظت‌شده است"},
    {"آدرس در دسترس نیست", u"این نشانی در دسترس نیست"},
    {"سوکت دیگری هم‌اکنون روی همین درگاه در حال شنیدن است",
     u"برنامه‌ی دیگری از قبل روی همین درگاه گوش می‌دهد"},
};

struct CompiledPattern {
    QRegularExpression pattern;
    const FailureText* text;
};

// Anchored at both ends with \A and \z: `$` would also match before a final line break.
QRegularExpression whole(const QString& body, bool dotAll) {
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (dotAll) options |= QRegularExpression::DotMatchesEverythingOption;
    return QRegularExpression(QStringLiteral("\\A") + body + QStringLiteral("\\z"), options);
}

const std::vector<CompiledPattern>& patterns() {
    static const std::vector<CompiledPattern> rows = [] {
        const QString name = QRegularExpression::escape(failures::productName());
        std::vector<CompiledPattern> r;
        for (const FailureText& text : allTexts()) {
            if (text.kind != Match::pattern) continue;
            QString body = text.match;
            body.replace(QStringLiteral("%app"), name);
            r.push_back({whole(body, text.dotAll), &text});
        }
        return r;
    }();
    return rows;
}

QString fill(const QString& text, const QString& app, const QRegularExpressionMatch& match, bool persian);

// A group of a Persian sentence: a text of the table (a sentence inside another, the kind of
// exception before a library's words), Qt's own text in Persian; anything else, whatever the
// user or a peer wrote, isolated so that its letters, signs and figures keep their own order.
QString persianPart(const QString& group, const QString& app) {
    if (group.isEmpty()) return group;
    for (const FailureText& text : allTexts()) {
        if (text.kind == Match::exact && group == text.match) return text.persian;
    }
    for (const QtTextRow& row : kQtTexts) {
        if (group == QString::fromUtf8(row.english)) return QString::fromUtf16(row.persian);
    }
    static const QRegularExpression host(QStringLiteral("\\AHost (.+) not found\\z"));
    const QRegularExpressionMatch match = host.match(group);
    if (match.hasMatch()) {
        return QStringLiteral("میزبان ") + ui::Fmt::isolated(match.captured(1)) + QStringLiteral(" پیدا نشد");
    }
    // A bare number reads the same either way; anything else keeps its own direction.
    static const QRegularExpression number(QStringLiteral("\\A[0-9]+\\z"));
    if (number.match(group).hasMatch()) return group;
    if (group == failures::unnamedAndroidPhone()) return failures::unnamedAndroidPhonePersian();
    // Each step takes a row's own words off, so this ends.
    for (const CompiledPattern& row : patterns()) {
        const QRegularExpressionMatch inner = row.pattern.match(group);
        if (inner.hasMatch()) return fill(row.text->persian, app, inner, true);
    }
    return ui::Fmt::isolated(group);
}

// Fills the placeholders in one pass, so a group that itself holds "%2" or "%app" stays as it is.
QString fill(const QString& text, const QString& app, const QRegularExpressionMatch& match, bool persian) {
    QString out;
    out.reserve(text.size() + 64);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size()) {
            if (text.mid(i + 1, 3) == QLatin1String("app")) {
                out += app;
                i += 3;
                continue;
            }
            const QChar digit = text[i + 1];
            if (digit == QLatin1Char('1') || digit == QLatin1Char('2')) {
                const QString group = match.captured(digit.digitValue());
                // A group the text already isolates (a command kept left to right) goes in as it is.
                const bool isolated = i > 0 && (text[i - 1] == QChar(0x2066) || text[i - 1] == QChar(0x2067) ||
                                                text[i - 1] == QChar(0x2068));
                out += persian && !isolated ? persianPart(group, app) : group;
                i += 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<QString> translate(const AppLocalizations& l10n, const QString& app, const QString& message) {
    const bool fa = l10n.isFa();
    if (auto routing = ui::neshanMessage(ui::lookupUiLocalizations(l10n.localeName()), message)) return routing;

    for (const FailureText& text : allTexts()) {
        if (text.kind != Match::exact || message != text.match) continue;
        if (fa) return text.persian;
        return text.english.isEmpty() ? message : text.english;
    }

    // The rest of the message is dropped: the advice is the same whatever the phone said.
    if (message.startsWith(failures::mockAppPrefix())) {
        return fa ? failures::notMockLocationAppPersian(app) : failures::notMockLocationAppShown(app);
    }

    for (const CompiledPattern& row : patterns()) {
        const QRegularExpressionMatch match = row.pattern.match(message);
        if (match.hasMatch()) return fill(fa ? row.text->persian : row.text->english, app, match, fa);
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> knownMessage(const AppLocalizations& l10n, const QString& appName, const QString& message) {
    try {
        return translate(l10n, appName, message);
    } catch (...) {
        return std::nullopt;
    }
}

QString localizedPart(const AppLocalizations& l10n, const QString& appName, const QString& text) {
    if (!l10n.isFa()) return text;
    try {
        return persianPart(text, appName);
    } catch (...) {
        return ui::Fmt::isolated(text);
    }
}

QString localizeMessage(const AppLocalizations& l10n, const QString& appName, const QString& message) {
    try {
        if (auto shown = translate(l10n, appName, message)) return *shown;
    } catch (...) {
        // Translating must never cost the user the message itself.
    }
    return message;
}

}  // namespace vepra
