/*
 * Turns the kit's text styles into QFonts and keeps the one text scale they share. A style is
 * plain data and the scale enters only in font(), so a QFont made earlier keeps its size after
 * setTextScale(). loadAppFonts() registers the faces the family names refer to.
 */
#include "ui/theme/app_typography.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>

#include <cmath>

// The resource initialiser of a static library is a global function.
static void initFontResources() { Q_INIT_RESOURCE(ui_fonts); }

namespace ui {
namespace {

double gTextScale = 1.0;

QFont::Weight qtWeight(int weight) { return static_cast<QFont::Weight>(weight); }

}  // namespace

QFont TextStyle::font() const {
    QFont f;
    f.setFamilies({family, QString::fromLatin1(kVazirmatn)});
    // setPixelSize() takes whole pixels: 15 at a scale of 1.25 is 18.75 and becomes 19. The floor
    // of 1 is there because Qt refuses a pixel size of 0.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size * AppTypography::textScale()))));
    f.setWeight(qtWeight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    if (isMonospace()) f.setStyleHint(QFont::Monospace);
    return f;
}

TextStyle AppTypography::title() { return {QString::fromLatin1(kInter), 20, 600, 1.3, 0, AppColors::ink}; }
TextStyle AppTypography::subtitle() { return {QString::fromLatin1(kInter), 15, 600, 1.4, 0, AppColors::ink}; }
TextStyle AppTypography::body() { return {QString::fromLatin1(kInter), 15, 400, 1.5, 0, AppColors::ink}; }
TextStyle AppTypography::caption() { return {QString::fromLatin1(kInter), 13, 400, 1.45, 0, AppColors::muted}; }
TextStyle AppTypography::sectionLabel() {
    return {QString::fromLatin1(kInter), 12, 600, 1.3, 0.48, AppColors::secondary};
}
TextStyle AppTypography::buttonLabel() { return {QString::fromLatin1(kInter), 15, 600, 1.2, 0, AppColors::ink}; }
TextStyle AppTypography::code() { return {QString::fromLatin1(kJetBrainsMono), 12, 500, 1.5, 0, AppColors::ink}; }
TextStyle AppTypography::readoutValue() {
    return {QString::fromLatin1(kJetBrainsMono), 14, 600, 1.4, 0, AppColors::ink};
}

// One match is enough, and digits and punctuation of the block count as well, such as U+06F5. An
// empty text has none.
bool AppTypography::hasArabicLetters(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) return true;
    }
    return false;
}

TextStyle AppTypography::wordsAware(const TextStyle& style, const QString& text) {
    if (!hasArabicLetters(text)) return style;
    return style.withFamily(QString::fromLatin1(kInter));
}

double AppTypography::textScale() { return gTextScale; }
// Zero, negative, infinite and NaN scales fall back to 1, so font() can multiply without checking.
void AppTypography::setTextScale(double scale) { gTextScale = scale > 0 && std::isfinite(scale) ? scale : 1.0; }

void loadAppFonts() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    // Must come before the directory is listed: resources in a static library may not be
    // registered by themselves, and the listing would then be empty.
    initFontResources();
    // The kit's own files, also where the system has the faces: every system draws the same ones.
    const QFileInfoList files = QDir(QStringLiteral(":/ui/fonts")).entryInfoList(QDir::Files);
    for (const QFileInfo& file : files) QFontDatabase::addApplicationFont(file.absoluteFilePath());
}

}  // namespace ui
