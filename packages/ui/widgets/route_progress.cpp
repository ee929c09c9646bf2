/*
 * Paints a playing route's progress by hand, with no child widgets: a row of text, a bar and a
 * second row of text. The constructor and `setProgress` store four values, and the texts, the
 * fraction and the bar are worked out from them when asked for. `fraction()` feeds both the bar's
 * width and the percentage, so the two agree. Row heights come from font metrics, and `sizeHint`,
 * `barFill` and `paintEvent` each add up the rows and gaps themselves, so a change to the stacking
 * has to be made in all three.
 */
#include "ui/widgets/route_progress.h"

#include "foundation/core/number_text.h"
#include "ui/format/fmt.h"
#include "ui/l10n/ui_localizations.h"
#include "ui/theme/app_typography.h"
#include "ui/tokens/app_colors.h"
#include "ui/widgets/style_util.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

constexpr double kBarHeight = 6;
constexpr double kRowGap = 8;

TextStyle doneStyle() { return AppTypography::readoutValue().withSize(20).withWeight(600); }

// The word given here is the one `totalText()` puts before the figure; change the two together so
// the style still fits the text.
TextStyle totalStyle() {
    const QString of = pick(UiLocalizations::current(), QStringLiteral("of "), QStringLiteral("از "));
    return AppTypography::wordsAware(AppTypography::readoutValue(), of).withColor(AppColors::muted).withWeight(500);
}

TextStyle timeStyle() {
    const QString word = pick(UiLocalizations::current(), QStringLiteral(" left"), QStringLiteral(" مانده"));
    return AppTypography::wordsAware(AppTypography::code(), word).withColor(AppColors::muted);
}

}  // namespace

RouteProgress::RouteProgress(double doneMeters, double totalMeters, foundation::Micros elapsed, foundation::Micros left,
                             QWidget* parent)
    : QWidget(parent), done_(doneMeters), total_(totalMeters), elapsed_(elapsed), left_(left) {
    // The width stretches with the layout, while the height stays at the one `sizeHint()`
    // measures.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refreshAccessibility();
}

void RouteProgress::setProgress(double doneMeters, double totalMeters, foundation::Micros elapsed,
                                foundation::Micros left) {
    done_ = doneMeters;
    total_ = totalMeters;
    elapsed_ = elapsed;
    left_ = left;
    // Comes after the assignments, because the description is built from the new values. The size
    // hint depends on fonts alone, so a repaint is enough and no new layout is asked for.
    refreshAccessibility();
    update();
}

double RouteProgress::fraction() const {
    // Negated so that a NaN total is caught along with zero and negative ones.
    if (!(total_ > 0)) return 0;
    const double f = done_ / total_;
    // A NaN passes through `std::clamp` unchanged, and `percent()` would then cast it to an int,
    // which is undefined. As for numbers, 1250 of 5000 gives 0.25, and 6000 of 5000 gives 1.2, cut
    // to 1.
    if (std::isnan(f)) return 0;
    return std::clamp(f, 0.0, 1.0);
}

int RouteProgress::percent() const { return static_cast<int>(foundation::roundHalfAway(fraction() * 100)); }

QString RouteProgress::doneText() const { return Fmt::kmValue(done_); }

QString RouteProgress::totalText() const {
    return pick(UiLocalizations::current(), QStringLiteral("of "), QStringLiteral("از ")) + Fmt::km(total_);
}

QString RouteProgress::percentText() const { return QString::number(percent()) + u'%'; }

QString RouteProgress::elapsedText() const {
    return Fmt::clock(elapsed_) +
           pick(UiLocalizations::current(), QStringLiteral(" elapsed"), QStringLiteral(" گذشته"));
}

QString RouteProgress::leftText() const {
    return Fmt::clock(left_) + pick(UiLocalizations::current(), QStringLiteral(" left"), QStringLiteral(" مانده"));
}

void RouteProgress::refreshAccessibility() {
    setAccessibleName(
        pick(UiLocalizations::current(), QStringLiteral("Route progress"), QStringLiteral("پیشرفت مسیر")));
    setAccessibleDescription(percentText());
}

double RouteProgress::firstRowHeight() const {
    return std::max(QFontMetricsF(doneStyle().font()).height(), QFontMetricsF(totalStyle().font()).height());
}

double RouteProgress::lastRowHeight() const { return QFontMetricsF(timeStyle().font()).height(); }

QSize RouteProgress::sizeHint() const {
    // Rounded up so that fractional font heights do not cut the last row: rows of 24.5 and 16.2
    // give 24.5 + 8 + 6 + 8 + 16.2 = 62.7, hence 63.
    return QSize(320, static_cast<int>(std::ceil(firstRowHeight() + kRowGap + kBarHeight + kRowGap + lastRowHeight())));
}

QSize RouteProgress::minimumSizeHint() const { return QSize(160, sizeHint().height()); }

// The bar grows from the reading start. At a width of 200 and a fraction of 0.25 it covers 0 to
// 50, or 150 to 200 when the layout is right to left.
QRectF RouteProgress::barFill() const {
    const double y = firstRowHeight() + kRowGap;
    const double w = width() * fraction();
    const double x = layoutDirection() == Qt::RightToLeft ? width() - w : 0;
    return QRectF(x, y, w, kBarHeight);
}

void RouteProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    p.setLayoutDirection(layoutDirection());
    const double w = width();

    // First row on one baseline: done, " of total", and the percentage at the far end.
    const QFont doneFont = doneStyle().font();
    const TextStyle total = totalStyle();
    const QFont totalFont = total.font();
    const QFont percentFont = AppTypography::readoutValue().font();
    // The largest of the three ascents, so texts of different sizes share a baseline and none
    // rises above the widget's top.
    const double baseline = std::max(
        {QFontMetricsF(doneFont).ascent(), QFontMetricsF(totalFont).ascent(), QFontMetricsF(percentFont).ascent()});
    const QString done = doneText();
    // The space belongs to the second text, so it is measured in that font and the text can start
    // right at `doneWidth`.
    const QString rest = u' ' + totalText();
    const double doneWidth = QFontMetricsF(doneFont).horizontalAdvance(done);
    const double restWidth = QFontMetricsF(totalFont).horizontalAdvance(rest);
    const QString percentage = percentText();
    const double percentWidth = QFontMetricsF(percentFont).horizontalAdvance(percentage);
    // Turns a left-to-right position into the mirrored one, as drawing at a point takes the text's
    // left end: with w = 320, a 40 wide text at 0 moves to 280.
    auto at = [&](double x, double width) { return rtl ? w - x - width : x; };
    p.setPen(AppColors::color(AppColors::ink));
    p.setFont(doneFont);
    p.drawText(QPointF(at(0, doneWidth), baseline), done);
    p.setFont(totalFont);
    p.setPen(AppColors::color(total.color));
    p.drawText(QPointF(at(doneWidth, restWidth), baseline), rest);
    p.setFont(percentFont);
    p.setPen(AppColors::color(AppColors::ink));
    p.drawText(QPointF(at(w - percentWidth, percentWidth), baseline), percentage);

    // Bar with fully rounded ends.
    const double barY = firstRowHeight() + kRowGap;
    p.fillPath(roundedPath(QRectF(0, barY, w, kBarHeight), kBarHeight / 2), AppColors::color(AppColors::line));
    const QRectF fill = barFill();
    // Drawn over the full-width track. `roundedPath` shrinks the radius for a short fill, so one 2
    // pixels wide gets a radius of 1.
    if (fill.width() > 0) p.fillPath(roundedPath(fill, kBarHeight / 2), AppColors::color(AppColors::primary));

    // Last row spread to both ends.
    const TextStyle time = timeStyle();
    p.setFont(time.font());
    p.setPen(AppColors::color(time.color));
    const QRectF last(0, barY + kBarHeight + kRowGap, w, lastRowHeight());
    // Leading and trailing follow the painter's layout direction set above, so this row needs no
    // mirroring by hand.
    p.drawText(last, Qt::AlignLeading | Qt::AlignVCenter, elapsedText());
    p.drawText(last, Qt::AlignTrailing | Qt::AlignVCenter, leftText());
}

}  // namespace ui
