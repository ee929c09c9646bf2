/*
 * Draws a small rounded label whose colours come from its tone. `parts()` lays out the dot, the
 * icon and the text, and `paintEvent` draws them where it says. `sizeHint()` adds up the same
 * insets, marks and gaps separately, so a change to one has to be made in the other.
 */
#include "ui/widgets/status_pill.h"

#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QPainter>

namespace ui {

PillColors pillColors(PillTone tone) {
    using namespace AppColors;
    switch (tone) {
        case PillTone::accent: return {primaryContainer, primaryPressed, primary};
        case PillTone::success: return {successBackground, success, success};
        case PillTone::warning: return {warningBackground, warningValue, warningAccent};
        case PillTone::danger: return {errorContainer, error, error};
        case PillTone::neutral: return {surfaceContainerHigh, secondary, muted};
    }
    // Reached for a value outside the enum, which gets the neutral colours. The switch has no
    // default, so a compiler can warn about a tone without a case.
    return {surfaceContainerHigh, secondary, muted};
}

StatusPill::StatusPill(const QString& text, PillTone tone, QWidget* parent)
    : StatusPill(text, tone, Options{}, parent) {}

StatusPill::StatusPill(const QString& text, PillTone tone, Options options, QWidget* parent)
    : QWidget(parent), text_(text), tone_(tone), options_(options) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QFont StatusPill::textFont() const { return AppTypography::caption().withSize(12).withWeight(600).font(); }

StatusPill::Parts StatusPill::parts() const {
    Parts parts;
    const double h = options_.height;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = kInset;
    // Centres a part vertically and moves `x` past it and a gap. At the default height of 24, the
    // dot covers 9 to 17 with its top at 8, and the text starts at 22, or at 40 if an icon stands
    // between.
    auto place = [&](double w, double ph) {
        QRectF r(x, (h - ph) / 2, w, ph);
        x += w + kGap;
        return r;
    };
    if (options_.dot) parts.dot = place(kDot, kDot);
    if (options_.icon) parts.icon = place(kIcon, kIcon);
    QFontMetricsF metrics(textFont());
    parts.text = place(metrics.horizontalAdvance(text_), metrics.height());
    if (rtl) {
        // Mirrored within the hinted width, not the widget's current one. With a dot and a text 40
        // wide the pill is 71 wide, so the dot moves from 9 to 54.
        const double w = sizeHint().width();
        auto mirror = [w](QRectF r) { return QRectF(w - r.right(), r.top(), r.width(), r.height()); };
        if (parts.dot) parts.dot = mirror(*parts.dot);
        if (parts.icon) parts.icon = mirror(*parts.icon);
        parts.text = mirror(parts.text);
    }
    return parts;
}

QSize StatusPill::sizeHint() const {
    QFontMetricsF metrics(textFont());
    double w = kInset * 2 + metrics.horizontalAdvance(text_);
    // One gap for each mark, as the text comes last and needs none after it.
    if (options_.dot) w += kDot + kGap;
    if (options_.icon) w += kIcon + kGap;
    return QSize(static_cast<int>(std::ceil(w)), options_.height);
}

void StatusPill::paintEvent(QPaintEvent*) {
    const PillColors colors = pillColors(tone_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(0, 0, width(), options_.height);
    p.fillPath(roundedPath(bounds, bounds.height() / 2), AppColors::color(colors.background));
    const Parts where = parts();
    if (where.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::color(colors.dot));
        p.drawEllipse(*where.dot);
    }
    if (where.icon) {
        // Asks for the pixmap at the screen's pixel ratio, so the icon stays sharp on a dense
        // display.
        p.drawPixmap(where.icon->topLeft(),
                     AppIcons::pixmap(*options_.icon, kIcon, AppColors::color(colors.foreground), devicePixelRatioF()));
    }
    p.setLayoutDirection(layoutDirection());
    p.setFont(textFont());
    p.setPen(AppColors::color(colors.foreground));
    p.drawText(where.text, Qt::AlignCenter, text_);
}

}  // namespace ui
