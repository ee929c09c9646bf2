#pragma once

#include "ui/tokens/app_colors.h"

#include <QFont>
#include <QString>

namespace ui {

inline constexpr const char* kInter = "Inter";
inline constexpr const char* kVazirmatn = "Vazirmatn";
inline constexpr const char* kJetBrainsMono = "JetBrains Mono";

// A text style of the kit: a family with Vazirmatn as its only fallback, so Persian letters
// always come from Vazirmatn. Sizes are device-independent pixels.
struct TextStyle {
    QString family = QString::fromLatin1(kInter);
    double size = 15;
    int weight = 400;
    double lineHeight = 1.5;   // times the size
    double letterSpacing = 0;  // pixels
    QRgb color = AppColors::ink;

    bool operator==(const TextStyle&) const = default;

    TextStyle withSize(double v) const {
        auto s = *this;
        s.size = v;
        return s;
    }
    TextStyle withWeight(int v) const {
        auto s = *this;
        s.weight = v;
        return s;
    }
    TextStyle withColor(QRgb v) const {
        auto s = *this;
        s.color = v;
        return s;
    }
    TextStyle withFamily(QString v) const {
        auto s = *this;
        s.family = std::move(v);
        return s;
    }

    bool isMonospace() const { return family == QLatin1String(kJetBrainsMono); }
    // The font at the current text scale, its fallback included.
    QFont font() const;
};

// The kit's type scale.
class AppTypography {
public:
    static TextStyle title();         // 20, 600, 1.3, ink
    static TextStyle subtitle();      // 15, 600, 1.4, ink
    static TextStyle body();          // 15, 400, 1.5, ink
    static TextStyle caption();       // 13, 400, 1.45, muted
    static TextStyle sectionLabel();  // 12, 600, spacing 0.48, 1.3, secondary
    static TextStyle buttonLabel();   // 15, 600, 1.2
    static TextStyle code();          // monospace 12, 500, 1.5, ink
    static TextStyle readoutValue();  // monospace 14, 600, 1.4, ink

    // The style in the proportional faces when the text holds a letter of the Arabic block
    // (U+0600..U+06FF), so Persian values are not set in the monospace face; else unchanged.
    static TextStyle wordsAware(const TextStyle& style, const QString& text);
    static bool hasArabicLetters(const QString& text);

    // The user's text scale (1 by default); every style's font is enlarged by it.
    static double textScale();
    static void setTextScale(double scale);
};

// Registers the kit's font files (Inter, JetBrains Mono and Vazirmatn, carried as resources) with
// Qt once.
void loadAppFonts();

}  // namespace ui
