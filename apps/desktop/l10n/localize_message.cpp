#include "l10n/localize_message.h"

#include "ui/format/fmt.h"
#include "ui/l10n/ui_l10n_format.h"

#include <QRegularExpression>

#include <optional>
#include <vector>

namespace vepra {
namespace {

// The product name the lower layers write into their messages, whatever the language.
const QString& englishName() {
    static const QString name = QStringLiteral("Vepra");
    return name;
}

struct ExactRow {
    const char16_t* message;
    const char16_t* english;  // null: the message itself
    const char16_t* persian;
};

const ExactRow kExact[] = {
    {u"Add a routing service in Settings › Routing first",
     u"Directions follow real roads with your own routing service: Neshan, GraphHopper or an OSRM server. Add it in "
     u"Settings › Routing.",
     u"مسیریابی روی خیابان‌های واقعی با سرویس مسیریابی خودتان انجام می‌شود: نشان، GraphHopper یا یک سرور OSRM. آن را "
     u"در تنظیمات ‹ مسیریابی اضافه کنید."},
    {u"Nothing is playing", nullptr, u"چیزی در حال پخش نیست"},
    // What the iPhone's helper and the tool's set report, one sentence each.
    {u"The iPhone's developer image could not be downloaded: this computer is offline", nullptr,
     u"ایمیج توسعه‌دهنده‌ی آیفون دانلود نشد: این کامپیوتر به اینترنت وصل نیست"},
    {u"The iPhone's developer image could not be mounted.", nullptr, u"ایمیج توسعه‌دهنده‌ی آیفون روی آن سوار نشد."},
    {u"The iPhone service (usbmuxd) is not running on this computer.", nullptr,
     u"سرویس آیفون (usbmuxd) روی این کامپیوتر اجرا نمی‌شود."},
    {u"The iPhone does not trust this computer yet. Unlock it and tap Trust.", nullptr,
     u"آیفون هنوز به این کامپیوتر اعتماد نکرده است. قفل آن را باز کنید و Trust را بزنید."},
    {u"The iPhone is not connected.", nullptr, u"آیفون وصل نیست."},
    {u"The Android phone is not connected.", nullptr, u"گوشی اندروید وصل نیست."},
    {u"Developer Mode is off on the iPhone.", nullptr, u"حالت توسعه‌دهنده (Developer Mode) روی آیفون خاموش است."},
    {u"Could not open the tunnel to the iPhone.", nullptr, u"تونل به آیفون باز نشد."},
    {u"The tunnel to the iPhone was lost.", nullptr, u"تونل به آیفون قطع شد."},
    {u"The iPhone did not answer in time.", nullptr, u"آیفون به‌موقع جواب نداد."},
    {u"The iPhone helper ended.", nullptr, u"برنامه‌ی کمکی آیفون بسته شد."},
    {u"The iPhone helper failed.", nullptr, u"برنامه‌ی کمکی آیفون خطا داد."},
    {u"Already finding a road; wait for it", nullptr, u"در حال پیدا کردن راه است؛ کمی صبر کنید"},
    {u"Live detours work with Once and Loop, not Ping-pong", nullptr,
     u"انحراف در حین پخش با «یک بار» و «تکرار پیاپی» کار می‌کند، نه با «رفت و برگشت»"},
    {u"Pick a saved route to play on Android", nullptr, u"برای پخش روی اندروید یک مسیر ذخیره‌شده انتخاب کنید"},
    {u"This Mac has no address search.", u"This computer has no address search.",
     u"این کامپیوتر جست‌وجوی نشانی ندارد."},
    {u"Search failed. Check the internet connection.", nullptr, u"جست‌وجو نشد. اتصال اینترنت را بررسی کنید."},
    {u"The route changed while finding a road; try again", nullptr,
     u"مسیر در حین پیدا کردن راه تغییر کرد؛ دوباره امتحان کنید"},
    // The road-routing clients (the regional one has its own table in the kit).
    {u"A route needs a start and a destination", nullptr, u"مسیر به یک مبدأ و یک مقصد نیاز دارد"},
    {u"Add your OSRM server address in Settings › Routing first", nullptr,
     u"اول در تنظیمات ‹ مسیریابی نشانی سرور OSRM خود را اضافه کنید"},
    {u"OSRM takes at most 25 stops here", nullptr, u"OSRM اینجا حداکثر 25 توقف می‌پذیرد"},
    {u"OSRM did not answer in time", nullptr, u"OSRM به‌موقع جواب نداد"},
    {u"No connection to OSRM", nullptr, u"اتصال به OSRM برقرار نیست"},
    {u"OSRM found no road between them", nullptr, u"OSRM راهی بین این نقطه‌ها پیدا نکرد"},
    {u"OSRM sent a reply the app can't read", nullptr, u"OSRM پاسخی فرستاد که برنامه نمی‌تواند بخواند"},
    {u"Add a GraphHopper key in Settings › Routing first", nullptr,
     u"اول در تنظیمات ‹ مسیریابی یک کلید GraphHopper اضافه کنید"},
    {u"GraphHopper takes at most 5 stops", nullptr, u"GraphHopper حداکثر 5 توقف می‌پذیرد"},
    {u"GraphHopper did not answer in time", nullptr, u"GraphHopper به‌موقع جواب نداد"},
    {u"No connection to GraphHopper", nullptr, u"اتصال به GraphHopper برقرار نیست"},
    {u"GraphHopper found no road between them", nullptr, u"GraphHopper راهی بین این نقطه‌ها پیدا نکرد"},
    {u"GraphHopper sent a reply Vepra can't read", nullptr, u"GraphHopper پاسخی فرستاد که برنامه نمی‌تواند بخواند"},
    {u"GraphHopper refused the key: check it in Settings › Routing", nullptr,
     u"GraphHopper کلید را نپذیرفت: آن را در تنظیمات ‹ مسیریابی بررسی کنید"},
    {u"GraphHopper says the daily limit for this key is used up", nullptr,
     u"به گفته‌ی GraphHopper سقف روزانه‌ی این کلید تمام شده است"},
    // Installing pymobiledevice3 and starting the tunnel service.
    {u"No Python 3 was found. Install Python 3.9 or later, then check again.", nullptr,
     u"Python 3 پیدا نشد. Python 3.9 یا بالاتر را نصب کنید و بعد دوباره بررسی کنید."},
    {u"No Python 3 was found. Install Python 3.9 or later from python.org, then check again.", nullptr,
     u"Python 3 پیدا نشد. Python 3.9 یا بالاتر را از python.org نصب کنید و بعد دوباره بررسی کنید."},
    {u"Only the Microsoft Store's python alias was found, which cannot run pymobiledevice3 here. Install Python 3 from "
     u"python.org, then check again.",
     nullptr,
     u"فقط میان‌بر python فروشگاه مایکروسافت پیدا شد که اینجا نمی‌تواند pymobiledevice3 را اجرا کند. Python 3 را از "
     u"python.org نصب کنید و بعد دوباره بررسی کنید."},
    {u"This Python cannot make a virtual environment. Install python3-venv (sudo apt install python3-venv), then try "
     u"again.",
     nullptr,
     u"این Python نمی‌تواند محیط مجازی بسازد. python3-venv را نصب کنید (\u2066sudo apt install python3-venv\u2069) و "
     u"دوباره امتحان کنید."},
    {u"There is no data folder to install pymobiledevice3 into.", nullptr,
     u"پوشه‌ای برای داده‌های برنامه نیست که pymobiledevice3 در آن نصب شود."},
    {u"The password prompt was closed, so the tunnel service did not start. Start it again and enter your password.",
     nullptr, u"پنجره‌ی رمز بسته شد و سرویس تونل راه نیفتاد. دوباره شروع کنید و رمزتان را وارد کنید."},
    {u"Administrator rights were not given.", nullptr, u"اجازه‌ی مدیر سیستم داده نشد."},
    // The devices page: Developer Mode turned on from here, a missing tool, a Python without venv.
    {u"Cannot enable Developer Mode while the device has a passcode set.",
     u"Developer Mode cannot be turned on from here while the iPhone has a passcode: turn it on in Settings › Privacy & "
     u"Security › Developer Mode.",
     u"تا وقتی آیفون رمز دارد، Developer Mode از اینجا روشن نمی‌شود: آن را در \u2066Settings ‹ Privacy & Security ‹ "
     u"Developer Mode\u2069 روشن کنید."},
    {u"The iPhone did not come back after its restart. Unlock it, then check again.", nullptr,
     u"آیفون بعد از راه‌اندازی دوباره برنگشت. قفلش را باز کنید و بعد دوباره بررسی کنید."},
    {u"pymobiledevice3 is not installed", nullptr, u"pymobiledevice3 نصب نیست"},
    {u"This Python cannot make a virtual environment. Install Python 3 from python.org, then try again.", nullptr,
     u"این Python نمی‌تواند محیط مجازی بسازد. Python 3 را از python.org نصب کنید و دوباره امتحان کنید."},
};

// Qt's own failure texts (sockets, HTTP, the local server) that the messages above carry after
// their colon, in Persian.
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
    {"Another socket is already listening on the same port", u"برنامه‌ی دیگری از قبل روی همین درگاه گوش می‌دهد"},
    {"SSL handshake failed", u"دست‌دهی SSL انجام نشد"},
    {"HTTP request failed", u"درخواست HTTP انجام نشد"},
    {"Data corrupted", u"داده‌ها خراب است"},
    {"Proxy connection refused", u"پراکسی اتصال را نپذیرفت"},
    {"Proxy server not found", u"سرور پراکسی پیدا نشد"},
    {"Network access is disabled.", u"دسترسی به شبکه خاموش است."},
    {"Temporary network failure.", u"خطای موقت شبکه."},
    {"Unknown error", u"خطای ناشناخته"},
    // Qt's own Persian for a few of them, where it reads poorly.
    {"آدرس محدوده هم‌اکنون در حال استفاده است", u"این نشانی از قبل در حال استفاده است"},
    {"آدرس حفاظت‌شده است", u"این نشانی محافظت‌شده است"},
    {"آدرس در دسترس نیست", u"این نشانی در دسترس نیست"},
    {"سوکت دیگری هم‌اکنون روی همین درگاه در حال شنیدن است", u"برنامه‌ی دیگری از قبل روی همین درگاه گوش می‌دهد"},
};

// A group of a Persian sentence: Qt's own text in Persian; anything else, whatever the user or a
// peer wrote, isolated so that its letters, signs and figures keep their own order.
QString persianPart(const QString& group) {
    if (group.isEmpty()) return group;
    // A sentence of the table inside another (the phone stopped holding the place: why).
    for (const ExactRow& row : kExact) {
        if (group == QString::fromUtf16(row.message)) return QString::fromUtf16(row.persian);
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
    return ui::Fmt::isolated(group);
}

struct PatternRow {
    QRegularExpression pattern;
    // The texts with %app for the product name and %1, %2 for the groups.
    QString english;
    QString persian;
};

// Anchored at both ends with \A and \z: `$` would also match before a final line break.
QRegularExpression whole(const QString& body, bool dotAll) {
    QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
    if (dotAll) options |= QRegularExpression::DotMatchesEverythingOption;
    return QRegularExpression(QStringLiteral("\\A") + body + QStringLiteral("\\z"), options);
}

const std::vector<PatternRow>& patterns() {
    static const std::vector<PatternRow> rows = [] {
        const QString name = QRegularExpression::escape(englishName());
        std::vector<PatternRow> r;
        r.push_back({whole(QStringLiteral("Could not start pymobiledevice3: (.*)"), true),
                     QStringLiteral("Could not start pymobiledevice3: %1"), QStringLiteral("pymobiledevice3 اجرا نشد: %1")});
        r.push_back({whole(QStringLiteral("Could not reach (.+?): (.*)"), true), QStringLiteral("Could not reach %1: %2"),
                     QStringLiteral("به %1 دسترسی نشد: %2")});
        r.push_back({whole(QStringLiteral("Could not talk to (.+?): (.*)"), true),
                     QStringLiteral("Could not talk to %1: %2"), QStringLiteral("ارتباط با %1 برقرار نشد: %2")});
        r.push_back({whole(QStringLiteral("Lost the phone: (.*)\\. Check the USB cable and adb\\."), true),
                     QStringLiteral("Lost the phone: %1. Check the USB cable and adb."),
                     QStringLiteral("ارتباط با گوشی قطع شد: %1. کابل USB و adb را بررسی کنید.")});
        r.push_back({whole(QStringLiteral("Lost the phone: (.*)"), true), QStringLiteral("Lost the phone: %1"),
                     QStringLiteral("ارتباط با گوشی قطع شد: %1")});
        r.push_back({whole(QStringLiteral("The iPhone helper failed: (.*)"), true),
                     QStringLiteral("The iPhone helper failed: %1"), QStringLiteral("برنامه‌ی کمکی آیفون خطا داد: %1")});
        r.push_back({whole(QStringLiteral("pymobiledevice3 did not set the location within (\\d+) s"), false),
                     QStringLiteral("pymobiledevice3 did not set the location within %1 s"),
                     QStringLiteral("pymobiledevice3 در %1 ثانیه موقعیت را تنظیم نکرد")});
        r.push_back({whole(QStringLiteral("pymobiledevice3 exited with (-?\\d+)"), false),
                     QStringLiteral("pymobiledevice3 exited with %1"), QStringLiteral("pymobiledevice3 با کد %1 بسته شد")});
        r.push_back({whole(QStringLiteral("The phone stopped holding the place: (.*)"), true),
                     QStringLiteral("The phone stopped holding the place: %1"),
                     QStringLiteral("گوشی دیگر در این مکان نمی‌ماند: %1")});
        r.push_back({whole(QStringLiteral("adb could not reach (.+?): (.*)"), true),
                     QStringLiteral("adb could not reach %1: %2"), QStringLiteral("adb به %1 دسترسی پیدا نکرد: %2")});
        r.push_back({whole(name + QStringLiteral(" on (.+) did not answer\\. Unlock the phone, open ") + name +
                               QStringLiteral(" once, then try again\\."),
                           false),
                     QStringLiteral("%app on %1 did not answer. Unlock the phone, open %app once, then try again."),
                     QStringLiteral("%app روی %1 جواب نداد. قفل گوشی را باز کنید، یک بار %app را باز کنید و دوباره امتحان کنید.")});
        r.push_back({whole(QStringLiteral("Port (\\d+) is busy: (.*)"), true), QStringLiteral("Port %1 is busy: %2"),
                     QStringLiteral("درگاه %1 اشغال است: %2")});
        r.push_back({whole(QStringLiteral("OSRM answered (\\d+) \\((.*)\\)"), true), QStringLiteral("OSRM answered %1 (%2)"),
                     QStringLiteral("پاسخ OSRM: %1 (%2)")});
        r.push_back({whole(QStringLiteral("OSRM answered (\\d+)"), false), QStringLiteral("OSRM answered %1"),
                     QStringLiteral("پاسخ OSRM: %1")});
        r.push_back({whole(QStringLiteral("GraphHopper answered (\\d+)"), false),
                     QStringLiteral("GraphHopper answered %1"), QStringLiteral("پاسخ GraphHopper: %1")});
        r.push_back({whole(QStringLiteral("GraphHopper: (.*)"), true), QStringLiteral("GraphHopper: %1"),
                     QStringLiteral("پاسخ GraphHopper: %1")});
        // Installing pymobiledevice3 and starting the tunnel service; commands stay left to right.
        r.push_back({whole(QStringLiteral("Python (\\S+) is too old for pymobiledevice3, which needs 3\\.9 or later\\."), false),
                     QStringLiteral("Python %1 is too old for pymobiledevice3, which needs 3.9 or later."),
                     QStringLiteral("Python %1 برای pymobiledevice3 قدیمی است؛ نسخه‌ی 3.9 یا بالاتر لازم است.")});
        r.push_back({whole(QStringLiteral("The install failed with exit code (-?\\d+)"), false),
                     QStringLiteral("The install failed with exit code %1"), QStringLiteral("نصب با کد %1 ناموفق بود")});
        r.push_back({whole(QStringLiteral("pkexec, which asks for the administrator password, is not installed\\. Install it "
                                          "\\(sudo apt install pkexec\\) or run in a terminal: (.*)"),
                           true),
                     QStringLiteral("pkexec, which asks for the administrator password, is not installed. Install it (sudo "
                                    "apt install pkexec) or run in a terminal: %1"),
                     QStringLiteral("pkexec که رمز مدیر سیستم را می‌پرسد نصب نیست. آن را نصب کنید (\u2066sudo apt install "
                                    "pkexec\u2069) یا در ترمینال اجرا کنید: \u2066%1\u2069")});
        r.push_back({whole(QStringLiteral("Windows could not ask for administrator rights \\((.*)\\)\\. Run in a terminal "
                                          "opened as administrator: (.*)"),
                           true),
                     QStringLiteral("Windows could not ask for administrator rights (%1). Run in a terminal opened as "
                                    "administrator: %2"),
                     QStringLiteral("ویندوز نتوانست اجازه‌ی مدیر سیستم را بخواهد (%1). در ترمینالی که با اجازه‌ی مدیر "
                                    "باز شده اجرا کنید: \u2066%2\u2069")});
        r.push_back({whole(QStringLiteral("Administrator rights were not given: (.*)"), true),
                     QStringLiteral("Administrator rights were not given: %1"),
                     QStringLiteral("اجازه‌ی مدیر سیستم داده نشد: %1")});
        r.push_back({whole(QStringLiteral("The tunnel service stopped right after it started\\. To see why, run in a terminal "
                                          "opened as administrator: (.*)"),
                           true),
                     QStringLiteral("The tunnel service stopped right after it started. To see why, run in a terminal "
                                    "opened as administrator: %1"),
                     QStringLiteral("سرویس تونل درست بعد از شروع متوقف شد. برای دیدن علتش در ترمینالی که با اجازه‌ی "
                                    "مدیر باز شده اجرا کنید: \u2066%1\u2069")});
        r.push_back({whole(QStringLiteral("The tunnel service stopped right after it started\\. To see why, run in a "
                                          "terminal: (.*)"),
                           true),
                     QStringLiteral("The tunnel service stopped right after it started. To see why, run in a terminal: %1"),
                     QStringLiteral("سرویس تونل درست بعد از شروع متوقف شد. برای دیدن علتش در ترمینال اجرا کنید: "
                                    "\u2066%1\u2069")});
        // The devices page: a pymobiledevice3 that refuses the arguments of the release it is
        // tested with.
        r.push_back({whole(QStringLiteral("This pymobiledevice3 does not take the arguments ") + name +
                               QStringLiteral(" gives it \\((.*)\\)\\. ") + name +
                               QStringLiteral(" is tested with pymobiledevice3 (\\S+): Install on the Devices page puts "
                                              "that release in place\\."),
                           true),
                     QStringLiteral("This pymobiledevice3 does not take the arguments %app gives it (%1). %app is tested "
                                    "with pymobiledevice3 %2: Install on the Devices page puts that release in place."),
                     QStringLiteral("این pymobiledevice3 آرگومان‌هایی را که %app به آن می‌دهد نمی‌پذیرد (%1). %app با "
                                    "pymobiledevice3 %2 آزموده شده است: «نصب» در صفحه‌ی دستگاه‌ها همان نسخه را می‌گذارد.")});
        return r;
    }();
    return rows;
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
                out += persian && !isolated ? persianPart(group) : group;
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

    for (const ExactRow& row : kExact) {
        if (message != QString::fromUtf16(row.message)) continue;
        if (fa) return QString::fromUtf16(row.persian);
        return row.english ? QString::fromUtf16(row.english) : message;
    }

    if (message.startsWith(englishName() + QStringLiteral(" is not the mock location app"))) {
        return fa ? app + QStringLiteral(" برنامه‌ی موقعیت ساختگی گوشی نیست. روی گوشی: گزینه‌های برنامه‌نویس ‹ انتخاب "
                                         "برنامه مکان ساختگی ‹ ") +
                        app + QLatin1Char('.')
                  : app + QStringLiteral(" is not the mock location app on the phone. On the phone: Developer Options › "
                                         "Select mock location app › ") +
                        app + QLatin1Char('.');
    }

    for (const PatternRow& row : patterns()) {
        const QRegularExpressionMatch match = row.pattern.match(message);
        if (match.hasMatch()) return fill(fa ? row.persian : row.english, app, match, fa);
    }
    return std::nullopt;
}

}  // namespace

QString localizeMessage(const AppLocalizations& l10n, const QString& appName, const QString& message) {
    try {
        if (auto shown = translate(l10n, appName, message)) return *shown;
    } catch (...) {
        // Translating must never cost the user the message itself.
    }
    return message;
}

}  // namespace vepra
