/*
 * Supplies the Persian wording for errors that arrive as ready-made English text, such as a bare
 * exception kind or a kind followed by a colon and its reason. The list is built on first use and
 * then handed out by reference. No function here writes these sentences, so a row works only while
 * its text agrees, character for character, with what the message carries.
 */
#include "failures/exception_failures.h"

namespace vepra::failures {

const std::vector<FailureText>& exceptionFailureTexts() {
    // The exact rows pass no English text, so the message itself serves in English. A bare
    // "TimeoutException" fits only its exact row, as the pattern for that kind needs the colon and
    // blank. "FileSystemException: Permission denied, path = '/tmp/a'" gives the groups
    // "Permission denied" and "/tmp/a". The two "No answer" rows cannot take each other's
    // messages: "within 500 ms" has no blank before its final s, and "within 1.5 s" has no ms.
    static const std::vector<FailureText> texts = {
        exactText(QStringLiteral("TimeoutException"), QStringLiteral("مهلت تمام شد")),
        exactText(QStringLiteral("FormatException"), QStringLiteral("قالب نادرست")),
        exactText(QStringLiteral("Cannot create folder"), QStringLiteral("پوشه ساخته نشد")),
        exactText(QStringLiteral("Not a regular file"), QStringLiteral("فایل معمولی نیست")),
        exactText(QStringLiteral("The peer did not answer in HTTP"), QStringLiteral("طرف دیگر به زبان HTTP جواب نداد")),
        exactText(QStringLiteral("The answer's length is unreadable"), QStringLiteral("طول پاسخ خوانا نیست")),
        exactText(QStringLiteral("The answer's chunks are unreadable"),
                  QStringLiteral("تکه‌های پاسخ خوانا نیستند")),

        // The file store's: the system's reason inside the parentheses, the path after the comma.
        patternText(QStringLiteral("FileSystemException: (.*), path = '(.*)'"), true,
                    QStringLiteral("FileSystemException: %1, path = '%2'"), QStringLiteral("خطای فایل: %1، در %2")),
        patternText(QStringLiteral("Cannot open file \\((.*)\\)"), true, QStringLiteral("Cannot open file (%1)"),
                    QStringLiteral("فایل باز نشد (%1)")),
        patternText(QStringLiteral("Cannot read file \\((.*)\\)"), true, QStringLiteral("Cannot read file (%1)"),
                    QStringLiteral("فایل خوانده نشد (%1)")),
        patternText(QStringLiteral("Cannot write file \\((.*)\\)"), true, QStringLiteral("Cannot write file (%1)"),
                    QStringLiteral("فایل نوشته نشد (%1)")),
        patternText(QStringLiteral("File is larger than (\\d+) bytes"), false,
                    QStringLiteral("File is larger than %1 bytes"),
                    QStringLiteral("فایل بزرگ‌تر از %1 بایت است")),
        patternText(QStringLiteral("SocketException: (.*)"), true, QStringLiteral("SocketException: %1"),
                    QStringLiteral("خطای اتصال: %1")),
        patternText(QStringLiteral("TimeoutException: (.*)"), true, QStringLiteral("TimeoutException: %1"),
                    QStringLiteral("مهلت تمام شد: %1")),
        patternText(QStringLiteral("FormatException: (.*)"), true, QStringLiteral("FormatException: %1"),
                    QStringLiteral("قالب نادرست: %1")),
        patternText(QStringLiteral("Bad state: (.*)"), true, QStringLiteral("Bad state: %1"),
                    QStringLiteral("وضعیت نادرست: %1")),
        patternText(QStringLiteral("No answer from (.+) within (\\d+) ms"), false,
                    QStringLiteral("No answer from %1 within %2 ms"),
                    QStringLiteral("پاسخی از %1 در %2 میلی‌ثانیه نیامد")),
        patternText(QStringLiteral("No answer from (.+) within (\\S+) s"), false,
                    QStringLiteral("No answer from %1 within %2 s"), QStringLiteral("پاسخی از %1 در %2 ثانیه نیامد")),
        patternText(QStringLiteral("Invalid UTF-8 byte \\(at offset (\\d+)\\)"), false,
                    QStringLiteral("Invalid UTF-8 byte (at offset %1)"),
                    QStringLiteral("بایت نامعتبر UTF-8 (در جایگاه %1)")),
    };
    return texts;
}

}  // namespace vepra::failures
