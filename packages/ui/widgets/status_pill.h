#pragma once

#include "ui/theme/app_icons.h"

#include <QWidget>

#include <array>
#include <optional>

namespace ui {

// The tones of status pills.
enum class PillTone { accent, success, warning, danger, neutral };

inline constexpr std::array<PillTone, 5> kAllPillTones = {PillTone::accent, PillTone::success, PillTone::warning,
                                                          PillTone::danger, PillTone::neutral};

struct PillColors {
    QRgb background;
    QRgb foreground;  // text and icon
    QRgb dot;
};
PillColors pillColors(PillTone tone);

// A stadium with an optional dot, an optional icon and a short text, as wide as its content.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<AppIcon> icon;
        bool dot = true;
        int height = 24;
    };

    StatusPill(const QString& text, PillTone tone, QWidget* parent = nullptr);
    StatusPill(const QString& text, PillTone tone, Options options, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    PillTone tone() const { return tone_; }
    const Options& options() const { return options_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kInset = 9;
    static constexpr int kGap = 5;
    static constexpr int kDot = 8;
    static constexpr int kIcon = 13;

    // Where the parts are drawn, for a pill of the given width.
    struct Parts {
        std::optional<QRectF> dot;
        std::optional<QRectF> icon;
        QRectF text;
    };
    Parts parts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;
    QString text_;
    PillTone tone_;
    Options options_;
};

}  // namespace ui
