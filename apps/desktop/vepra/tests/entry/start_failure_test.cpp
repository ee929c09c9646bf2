// What a failed start tells the user in its box, and in which language.
#include "start_failure.h"

#include <gtest/gtest.h>

namespace vepra {
namespace {

TEST(StartFailure, SpeaksTheStoredLanguageWhenItCanBeReadElseEnglish) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        QStringList system;
        bool persian;
    };
    // The system list is set against the expected answer wherever it must not decide: with "fa-IR"
    // behind an English choice, an absent file or damaged JSON, an answer taken from the system
    // would be Persian and fail. With "system" stored the list counts, and by its order: "de-DE",
    // "fa-IR", "en-US" gives Persian, since German is passed over, while "en-GB" ahead of "fa-IR"
    // gives English.
    const Case cases[] = {
        {"no file (the folder could not be read)", std::nullopt, {"fa-IR"}, false},
        {"persian chosen", QByteArray(R"({"language":"fa"})"), {"en-US"}, true},
        {"english chosen", QByteArray(R"({"language":"en"})"), {"fa-IR"}, false},
        {"system, persian first", QByteArray(R"({"language":"system"})"), {"de-DE", "fa-IR", "en-US"}, true},
        {"system, english first", QByteArray(R"({"language":"system"})"), {"en-GB", "fa-IR"}, false},
        {"damaged", QByteArray("{not json"), {"fa-IR"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(startFailureInPersian(c.file, c.system), c.persian) << c.name;
}

TEST(StartFailure, TheMessageNamesWhatFailedAndWhatToDoInEitherLanguage) {
    const QString what = QStringLiteral(
        "FileSystemException: the application support folder cannot be made (/home/u/.local/share/Vepra)");
    const QString en = startFailureMessage(false, what);
    EXPECT_TRUE(en.contains(what));
    EXPECT_TRUE(en.contains(QStringLiteral("start Vepra again")));
    const QString fa = startFailureMessage(true, what);
    EXPECT_TRUE(fa.contains(what));
    EXPECT_TRUE(fa.startsWith(QStringLiteral("وپرا")));
    // The path inside the failure text holds "Vepra" too, so the check looks for the longer
    // English phrase, not for the name alone.
    EXPECT_FALSE(fa.contains(QStringLiteral("Vepra could not"))) << "no English in the Persian box";
}

}  // namespace
}  // namespace vepra
