/*
 * Words what can go wrong while pymobiledevice3 is installed and its tunnel service is started,
 * and gives the Persian for it. The builders put versions, exit codes, reasons and commands into
 * fixed English sentences; the table at the end finds those parts again by pattern and moves them
 * into the Persian ones. Where a sentence differs between Windows and other systems, each variant
 * has its own row. toolSaidPersian stands apart: it returns Persian directly and has no row, since
 * the words after it are the tool's own.
 */
#include "failures/toolchain_failures.h"

namespace vepra::failures {

QString noPython(bool onWindows) {
    // The two variants differ only by "from python.org", yet the table matches them exactly, so
    // each is a separate key. Editing one leaves the other's row untouched.
    return onWindows
               ? QStringLiteral("No Python 3 was found. Install Python 3.9 or later from python.org, then check again.")
               : QStringLiteral("No Python 3 was found. Install Python 3.9 or later, then check again.");
}

QString onlyStorePythonAlias() {
    return QStringLiteral(
        "Only the Microsoft Store's python alias was found, which cannot run pymobiledevice3 here. "
        "Install Python 3 from python.org, then check again.");
}

QString pythonTooOld(const QString& version) {
    // The version has to be one unbroken word, because the row reads it with (\S+). "3.8.10" gives
    // "Python 3.8.10 is too old for pymobiledevice3, which needs 3.9 or later.", and the capture
    // is "3.8.10". An empty version, or one with a space in it, would not match and would lose its
    // translation. The full stops in "3.9" and at the end are escaped in the pattern.
    return QStringLiteral("Python ") + version +
           QStringLiteral(" is too old for pymobiledevice3, which needs 3.9 or later.");
}

QString noVirtualEnvironment(bool onWindows) {
    // The apt hint is Debian's; on Windows the python.org installer carries venv.
    return onWindows ? QStringLiteral(
                           "This Python cannot make a virtual environment. Install Python 3 from python.org, "
                           "then try again.")
                     : QStringLiteral(
                           "This Python cannot make a virtual environment. Install python3-venv (sudo apt "
                           "install python3-venv), then try again.");
}

QString noDataFolderForPmd3() { return QStringLiteral("There is no data folder to install pymobiledevice3 into."); }

QString installFailedWithExitCode(int exitCode) {
    // The number is written in plain decimal with a minus sign if negative, and the row's (-?\d+)
    // accepts both: 1 is captured as "1" and -1 as "-1".
    return QStringLiteral("The install failed with exit code ") + QString::number(exitCode);
}

QString passwordPromptClosed() {
    return QStringLiteral(
        "The password prompt was closed, so the tunnel service did not start. Start it again and "
        "enter your password.");
}

QString adminRightsNotGiven(const QString& said) {
    // The two forms end differently on purpose of matching: without a message the sentence closes
    // with a full stop and meets an exact row, with one it goes on after a colon and meets a
    // pattern row. Neither row accepts the other's text, so an empty message never shows a
    // dangling colon.
    return said.isEmpty() ? QStringLiteral("Administrator rights were not given.")
                          : QStringLiteral("Administrator rights were not given: ") + said;
}

QString windowsCouldNotAskForAdmin(const QString& why, const QString& command) {
    // This is the one sentence with two inserted parts, read back as groups 1 and 2. The reason
    // may hold brackets of its own: for "error 5 (denied)" the greedy first group runs on to the
    // last place where "). Run in a terminal opened as administrator: " can follow, so it captures
    // "error 5 (denied)" whole and the second group gets the command. The brackets and the full
    // stop around the reason are escaped in the pattern.
    return QStringLiteral("Windows could not ask for administrator rights (") + why +
           QStringLiteral("). Run in a terminal opened as administrator: ") + command;
}

QString pkexecNotInstalled(const QString& command) {
    // The command comes last so that the row can take the rest of the text as the command, spaces
    // and all. The bracketed install hint is fixed text and appears in the pattern with its
    // brackets escaped.
    return QStringLiteral(
               "pkexec, which asks for the administrator password, is not installed. Install it (sudo apt "
               "install pkexec) or run in a terminal: ") +
           command;
}

QString tunnelStoppedRightAfterStart(bool onWindows, const QString& command) {
    // The outer brackets matter: the conditional operator binds more loosely than +, so without
    // them the command would be added to the second variant only. The two rows cannot be confused,
    // because one expects a colon straight after "terminal" and the other expects "opened as
    // administrator" first.
    return (onWindows
                ? QStringLiteral("The tunnel service stopped right after it started. To see why, run in a terminal "
                                 "opened as administrator: ")
                : QStringLiteral("The tunnel service stopped right after it started. To see why, run in a "
                                 "terminal: ")) +
           command;
}

QString toolSaidPersian(ToolStep step) {
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // out a step added to ToolStep without a sentence here.
    switch (step) {
        case ToolStep::install: return QStringLiteral("نصب pymobiledevice3 انجام نشد. پیام pip:");
        case ToolStep::tunnelStart: return QStringLiteral("سرویس تونل راه نیفتاد. پیام ابزار:");
        case ToolStep::developerMode:
            return QStringLiteral("روشن کردن Developer Mode انجام نشد. پیام pymobiledevice3:");
    }
    // Reached only for a value outside the enumerators; the caller then gets a null string, which
    // also counts as empty.
    return {};
}

const std::vector<FailureText>& toolchainFailureTexts() {
    static const std::vector<FailureText> texts = {
        exactText(QStringLiteral("No Python 3 was found. Install Python 3.9 or later, then check again."),
                  QStringLiteral("Python 3 پیدا نشد. Python 3.9 یا بالاتر را نصب کنید و بعد دوباره بررسی کنید.")),
        exactText(
            QStringLiteral("No Python 3 was found. Install Python 3.9 or later from python.org, then check again."),
            QStringLiteral("Python 3 پیدا نشد. Python 3.9 یا بالاتر را از python.org نصب کنید و بعد "
                           "دوباره بررسی کنید.")),
        exactText(
            QStringLiteral("Only the Microsoft Store's python alias was found, which cannot run pymobiledevice3 here. "
                           "Install Python 3 from python.org, then check again."),
            QStringLiteral(
                "فقط میان‌بر python فروشگاه مایکروسافت پیدا شد که اینجا نمی‌تواند pymobiledevice3 را "
                "اجرا "
                "کند. Python 3 را از python.org نصب کنید و بعد دوباره بررسی کنید.")),
        exactText(
            QStringLiteral("This Python cannot make a virtual environment. Install python3-venv (sudo apt "
                           "install python3-venv), then try again."),
            QStringLiteral(
                "این Python نمی‌تواند محیط مجازی بسازد. python3-venv را نصب کنید (\u2066sudo apt "
                "install "
                "python3-venv\u2069) و دوباره امتحان کنید.")),
        exactText(QStringLiteral("This Python cannot make a virtual environment. Install Python 3 from python.org, "
                                 "then try again."),
                  QStringLiteral("این Python نمی‌تواند محیط مجازی بسازد. Python 3 را از "
                                 "python.org نصب کنید و دوباره امتحان کنید.")),
        exactText(
            QStringLiteral("There is no data folder to install pymobiledevice3 into."),
            QStringLiteral(
                "پوشه‌ای برای داده‌های برنامه نیست که pymobiledevice3 در آن نصب "
                "شود.")),
        exactText(
            QStringLiteral("The password prompt was closed, so the tunnel service did not start. Start it again and "
                           "enter your password."),
            QStringLiteral(
                "پنجره‌ی رمز بسته شد و سرویس تونل راه نیفتاد. دوباره شروع کنید و رمزتان را وارد "
                "کنید.")),
        exactText(QStringLiteral("Administrator rights were not given."),
                  QStringLiteral("اجازه‌ی مدیر سیستم داده نشد.")),

        // Commands stay left to right inside the Persian sentence.
        patternText(
            QStringLiteral("Python (\\S+) is too old for pymobiledevice3, which needs 3\\.9 or later\\."), false,
            QStringLiteral("Python %1 is too old for pymobiledevice3, which needs 3.9 or later."),
            QStringLiteral(
                "Python %1 برای pymobiledevice3 قدیمی است؛ نسخه‌ی 3.9 یا بالاتر لازم "
                "است.")),
        patternText(QStringLiteral("The install failed with exit code (-?\\d+)"), false,
                    QStringLiteral("The install failed with exit code %1"), QStringLiteral("نصب با کد %1 ناموفق بود")),
        patternText(
            QStringLiteral("pkexec, which asks for the administrator password, is not installed\\. Install it "
                           "\\(sudo apt install pkexec\\) or run in a terminal: (.*)"),
            true,
            QStringLiteral("pkexec, which asks for the administrator password, is not installed. Install it (sudo "
                           "apt install pkexec) or run in a terminal: %1"),
            QStringLiteral(
                "pkexec که رمز مدیر سیستم را می‌پرسد نصب نیست. آن را نصب کنید (\u2066sudo apt "
                "install "
                "pkexec\u2069) یا در ترمینال اجرا کنید: \u2066%1\u2069")),
        patternText(
            QStringLiteral("Windows could not ask for administrator rights \\((.*)\\)\\. Run in a terminal opened "
                           "as administrator: (.*)"),
            true,
            QStringLiteral("Windows could not ask for administrator rights (%1). Run in a terminal opened as "
                           "administrator: %2"),
            QStringLiteral(
                "ویندوز نتوانست اجازه‌ی مدیر سیستم را بخواهد (%1). در ترمینالی که با اجازه‌ی "
                "مدیر "
                "باز شده اجرا کنید: \u2066%2\u2069")),
        patternText(QStringLiteral("Administrator rights were not given: (.*)"), true,
                    QStringLiteral("Administrator rights were not given: %1"),
                    QStringLiteral("اجازه‌ی مدیر سیستم داده نشد: %1")),
        patternText(QStringLiteral("The tunnel service stopped right after it started\\. To see why, run in a terminal "
                                   "opened as administrator: (.*)"),
                    true,
                    QStringLiteral("The tunnel service stopped right after it started. To see why, run in a terminal "
                                   "opened as administrator: %1"),
                    QStringLiteral("سرویس تونل درست بعد از شروع متوقف شد. برای دیدن علتش در ترمینالی که با "
                                   "اجازه‌ی "
                                   "مدیر باز شده اجرا کنید: \u2066%1\u2069")),
        patternText(
            QStringLiteral("The tunnel service stopped right after it started\\. To see why, run in a terminal: (.*)"),
            true,
            QStringLiteral("The tunnel service stopped right after it started. To see why, run in a terminal: %1"),
            QStringLiteral("سرویس تونل درست بعد از شروع متوقف شد. برای دیدن علتش در ترمینال اجرا کنید: "
                           "\u2066%1\u2069")),
    };
    return texts;
}

}  // namespace vepra::failures
