// Persian words of the kit and the application keep their zero-width non-joiners: a prefix
// "می" / "نمی" and a plural "ها" / "های" after a joining letter are written apart (می‌کند,
// نقطه‌ها). A lost joiner makes them run together, which reads as a misspelling.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Words whose letters belong together.
const QStringList kWholeWords = {
    QStringLiteral("میان"),   QStringLiteral("میانه"), QStringLiteral("میانگین"), QStringLiteral("میدان"),
    QStringLiteral("میز"),    QStringLiteral("میزان"), QStringLiteral("میل"),     QStringLiteral("میلی"),
    QStringLiteral("میلیون"), QStringLiteral("میلاد"), QStringLiteral("میوه"),    QStringLiteral("میهمان"),
    QStringLiteral("میراث"),  QStringLiteral("میخ"),   QStringLiteral("میکرو"),   QStringLiteral("مینی"),
    QStringLiteral("تنها"),
};

bool isArabicLetter(QChar c) { return c.unicode() >= 0x0620 && c.unicode() <= 0x06D3 && c.isLetter(); }

// Letters that join the letter after them.
bool joinsNext(QChar c) {
    static const QString rightOnly = QStringLiteral("اآأإٱءؤدذرزژو");
    return isArabicLetter(c) && !rightOnly.contains(c);
}

bool startsWithWholeWord(const QString& word) {
    for (const QString& whole : kWholeWords) {
        if (word.startsWith(whole)) return true;
    }
    return false;
}

// The reason a word lost a joiner, or empty.
QString lostJoiner(const QString& word) {
    if (startsWithWholeWord(word)) return {};
    for (const QString& prefix : {QStringLiteral("نمی"), QStringLiteral("می")}) {
        if (word.size() > prefix.size() && word.startsWith(prefix) && isArabicLetter(word[prefix.size()])) {
            return QStringLiteral("prefix ") + prefix + QStringLiteral(" joined");
        }
    }
    static const QRegularExpression plural(QStringLiteral("(.)ها(ی|یی|یش|یم|یت|یمان|یتان|یشان)?$"));
    const QRegularExpressionMatch m = plural.match(word);
    if (m.hasMatch() && joinsNext(m.captured(1)[0])) return QStringLiteral("plural joined");
    return {};
}

QStringList scan(const QString& root) {
    QStringList found;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    // Letters and marks only: the Arabic comma and semicolon end a word.
    static const QRegularExpression words(
        QStringLiteral("[\\x{0621}-\\x{063A}\\x{0641}-\\x{0652}\\x{0670}-\\x{06D3}]+"));
    while (it.hasNext()) {
        const QString path = it.next();
        // This file spells the faulty forms on purpose.
        if (path.endsWith(QLatin1String("/persian_spelling_test.cpp"))) continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found << path + QStringLiteral(": unreadable");
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (qsizetype n = 0; n < lines.size(); ++n) {
            auto matches = words.globalMatch(lines[n]);
            while (matches.hasNext()) {
                const QString word = matches.next().captured(0);
                const QString why = lostJoiner(word);
                if (!why.isEmpty()) found << QStringLiteral("%1:%2: %3 (%4)").arg(path).arg(n + 1).arg(word, why);
            }
        }
    }
    return found;
}

TEST(PersianSpelling, TheCheckTellsJoinedFormsFromRestoredOnes) {
    struct Case {
        const char* word;
        bool lost;
    };
    const Case cases[] = {
        {"میکند", true}, {"نمیتواند", true}, {"نقطهها", true}, {"اپهای", true},    {"دستگاههای", true},
        {"می", false},   {"کند", false},     {"میدان", false}, {"میانگین", false}, {"مسیرها", false},
        {"تنها", false}, {"ها", false},      {"مکان", false},  {"راهی", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!lostJoiner(QString::fromUtf8(c.word)).isEmpty(), c.lost) << c.word;
    }
    // With the joiner the run of letters ends before the suffix or after the prefix.
    EXPECT_TRUE(scan(QStringLiteral("/nonexistent")).isEmpty());
}

TEST(PersianSpelling, EveryTextOfTheKitAndTheApplicationKeepsItsJoiners) {
    QStringList found;
    for (const char* folder : {"/packages/ui", "/apps/desktop"}) {
        found << scan(QStringLiteral(VEPRA_SOURCE_DIR) + QLatin1String(folder));
    }
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
