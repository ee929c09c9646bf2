/*
 * Builds the English sentences for a place that could not be held or saved and for an address
 * search that failed, and pairs each with its Persian text. The builders make a sentence and the
 * table recognises it again by its words. A change of wording therefore has to be made in both, or
 * the row no longer matches.
 */
#include "failures/place_failures.h"

namespace vepra::failures {

QString phoneStoppedHoldingPlace(const QString& why) {
    // An empty reason leaves the sentence ending in a colon and a space, which the (.*) of its row
    // still matches.
    return QStringLiteral("The phone stopped holding the place: ") + why;
}
QString couldNotSavePlace(const QString& why) { return QStringLiteral("Could not save the place: ") + why; }
// The platform's own search says so on a Mac; shown as this computer's.
QString noAddressSearch() { return QStringLiteral("This Mac has no address search."); }
QString searchFailed() { return QStringLiteral("Search failed. Check the internet connection."); }

const std::vector<FailureText>& placeFailureTexts() {
    static const std::vector<FailureText> texts = {
        exactText(QStringLiteral("This Mac has no address search."),
                  QStringLiteral("این کامپیوتر جست‌وجوی نشانی ندارد."),
                  QStringLiteral("This computer has no address search.")),
        exactText(QStringLiteral("Search failed. Check the internet connection."),
                  QStringLiteral("جست‌وجو نشد. اتصال اینترنت را بررسی کنید.")),

        patternText(QStringLiteral("The phone stopped holding the place: (.*)"), true,
                    QStringLiteral("The phone stopped holding the place: %1"),
                    QStringLiteral("گوشی دیگر در این مکان نمی‌ماند: %1")),
        patternText(QStringLiteral("Could not save the place: (.*)"), true,
                    QStringLiteral("Could not save the place: %1"), QStringLiteral("مکان ذخیره نشد: %1")),
    };
    return texts;
}

}  // namespace vepra::failures
